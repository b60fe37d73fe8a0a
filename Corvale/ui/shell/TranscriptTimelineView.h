#pragma once

#include "Corvale/shell/TranscriptTimeline.h"
#include "Corvale/shell/TranscriptTurnListModel.h"

#include <QWidget>

class QLabel;

namespace Corvale {

class WorkdaySession;
class CardFrame;
class LineLimitedLabel;
class TranscriptTurnListView;

// The live workday's transcript card: "本次转写" with the number of turns,
// the privacy line, the time of the last encrypted save, the words being
// recognised right now, and the finished turns, which follow the newest
// turn. The session computes its turns afresh on every read and does not
// announce them, so the card reads them again whenever one of the announced
// values it shows changes; the list model turns each new list into the few
// row changes it makes. The list takes whatever height the card is given
// beyond its lines. It changes nothing.
class TranscriptTimelineView final : public QWidget {
    Q_OBJECT

public:
    // `bottomAnchor`: the end of the list every automatic scroll brings into
    // view.
    TranscriptTimelineView(WorkdaySession& session, QString bottomAnchor, QWidget* parent = nullptr);

    const QString& bottomAnchor() const noexcept { return bottomAnchor_; }
    QLabel* countLabel() const { return count_; }
    QLabel* savedLine() const { return saved_; }
    LineLimitedLabel* liveLine() const { return live_; }
    QLabel* emptyText() const { return empty_; }
    TranscriptTurnListView* list() const { return list_; }
    TranscriptTurnListModel& turns() { return turns_; }
    // The turns are listed (rather than the empty text shown).
    bool showsList() const { return listShown_; }

Q_SIGNALS:
    // The list took the empty text's place, or gave it back: while it
    // shows, the card can use all the height it is given.
    void listShownChanged(bool shown);

private:
    QWidget* makeHeader(QWidget* parent);
    void scheduleRefresh();
    void refresh();
    void requestScroll(TranscriptTimeline::Scroll::Request request);

    WorkdaySession& session_;
    QString bottomAnchor_;
    TranscriptTurnListModel turns_;
    TranscriptTimeline::Scroll scroll_;
    TimeOfDayFormatter formatter_;
    bool refreshScheduled_ = false;
    // An announced value other than the live words changed since the turns
    // were last read.
    bool turnsMayHaveChanged_ = true;
    bool listShown_ = false;

    QLabel* count_ = nullptr;
    QLabel* saved_ = nullptr;
    LineLimitedLabel* live_ = nullptr;
    QLabel* empty_ = nullptr;
    TranscriptTurnListView* list_ = nullptr;
};

} // namespace Corvale
