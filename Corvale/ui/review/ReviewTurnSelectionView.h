#pragma once

#include "Corvale/model/SpeechTurn.h"
#include "Corvale/shell/TimeOfDayFormatter.h"
#include "Corvale/ui/kit/SingleSheet.h"
#include "Corvale/ui/review/TranscriptCorrectionSheet.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace fastlist {
template <class Item> class FastList;
template <class Item> class FastListView;
class KeyHandlingTableView;
} // namespace fastlist

namespace Corvale {

class ReviewRun;
class WorkdaySession;
class ReviewTurnFastRow;
class StartFreshSessionButton;
struct IndexedReviewTurn;

// The page on which the user picks the turns of a finished capture for the
// review: the title, the notice of a review that came back unfinished, the
// list of turns, the count with "全选" and "清空选择", and the ways on
// ("返回", "重新开始", the submit button). All selection state is the
// coordinator's; the page keeps only the turn whose correction sheet is
// open.
//
// The list's selection is a click-to-toggle gesture: the rows a press or a
// drag selects are staged with the session, which flips them when the
// left button goes up, and the table's highlight is then the included turns
// again. Only a pointer gesture on rows flips turns: modifier keys are
// ignored, and keys and select-all change nothing.
class ReviewTurnSelectionView final : public QWidget {
    Q_OBJECT

public:
    // "开始复盘" starts `run`.
    ReviewTurnSelectionView(WorkdaySession& session, ReviewRun& run, QWidget* parent = nullptr);
    ~ReviewTurnSelectionView() override;

    QLabel* noticeLabel() const { return notice_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* selectAllButton() const { return selectAll_; }
    QPushButton* clearSelectionButton() const { return clearSelection_; }
    QPushButton* backButton() const { return back_; }
    StartFreshSessionButton* startFreshButton() const { return startFresh_; }
    QPushButton* submitButton() const { return submit_; }
    fastlist::KeyHandlingTableView& table() const;
    // The row widget showing list row `row`, or null when it is out of view.
    ReviewTurnFastRow* rowView(int row) const;

    // The turn whose correction sheet is open.
    const std::optional<SpeechTurn>& editingTurn() const { return editingTurn_; }
    // The correction sheet while it is shown, else null.
    TranscriptCorrectionSheet* correctionSheet() const { return correctionSheet_.shown(); }

protected:
    void hideEvent(QHideEvent* event) override;

private:
    using TurnList = fastlist::FastList<IndexedReviewTurn>;

    void addHeader();
    void addList();
    void addFooter();
    TurnList list();
    // Brings the list and the texts up to the session, once per turn of
    // the event loop however many of its properties changed.
    void scheduleRefresh();
    void refresh();
    void edit(const SpeechTurn& turn);

    WorkdaySession& session_;
    ReviewRun& run_;
    // In the locale and zone of the page's making, for every row.
    TimeOfDayFormatter startTimes_;
    std::optional<SpeechTurn> editingTurn_;
    SingleSheet<TranscriptCorrectionSheet> correctionSheet_;
    bool refreshScheduled_ = false;
    QLabel* notice_ = nullptr;
    fastlist::FastListView<IndexedReviewTurn>* list_ = nullptr;
    QLabel* count_ = nullptr;
    QPushButton* selectAll_ = nullptr;
    QPushButton* clearSelection_ = nullptr;
    QPushButton* back_ = nullptr;
    StartFreshSessionButton* startFresh_ = nullptr;
    QPushButton* submit_ = nullptr;
};

} // namespace Corvale
