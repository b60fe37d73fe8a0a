#pragma once

#include "Corvale/review-ui/IndexedReviewTurn.h"
#include "Corvale/review-ui/ReviewTurnRowLook.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace Corvale {

class WorkdaySession;
class ElidedLineLabel;
class TimeOfDayFormatter;

// One row of the turn-selection list, 62 px high: the inclusion checkbox,
// the meta line over the turn's text, and the edit button. The row reads
// the session's inclusion and staged toggles itself, so it follows them
// without the list binding it again. Clicks on the texts go through to the
// table under the row; the checkbox sets the turn's inclusion directly.
class ReviewTurnFastRow final : public QWidget {
    Q_OBJECT

public:
    static constexpr int rowHeight = 62;

    // `edit` opens the correction sheet for a turn; `startTimes` formats the
    // turns' start and outlives the row.
    ReviewTurnFastRow(WorkdaySession& session, const TimeOfDayFormatter& startTimes,
        std::function<void(const SpeechTurn&)> edit, QWidget* parent = nullptr);

    // Shows `row`; the list calls it when the row comes into view or the
    // list reloads.
    void bind(const IndexedReviewTurn& row);

    const IndexedReviewTurn& row() const { return row_; }
    // The look the row shows now.
    ReviewTurnRowLook look() const { return look_; }

    QCheckBox* checkBox() const { return checkBox_; }
    QWidget* texts() const { return texts_; }
    QLabel* metaLabel() const { return meta_; }
    ElidedLineLabel* textLabel() const { return text_; }
    QToolButton* editButton() const { return edit_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The look, the checkbox and the colours from the session's state.
    void render();
    void checkBoxClicked(bool checked);

    WorkdaySession& session_;
    const TimeOfDayFormatter& startTimes_;
    std::function<void(const SpeechTurn&)> editTurn_;
    IndexedReviewTurn row_;
    bool bound_ = false;
    ReviewTurnRowLook look_;
    QCheckBox* checkBox_ = nullptr;
    QWidget* texts_ = nullptr;
    QLabel* meta_ = nullptr;
    ElidedLineLabel* text_ = nullptr;
    QToolButton* edit_ = nullptr;
};

} // namespace Corvale
