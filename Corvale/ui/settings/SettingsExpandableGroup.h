#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QParallelAnimationGroup;
class QVBoxLayout;

namespace Corvale {

class PlainRowButton;

// A settings row that expands by itself: a row-wide plain button (chevron,
// title in the headline font, a flexible space, an optional trailing text)
// whose click shows or hides what goes into body(). Both ways ease in and
// out over 0.2 s, the body fading while it slides from the top edge.
class SettingsExpandableGroup final : public QWidget {
    Q_OBJECT

public:
    static constexpr int animationMilliseconds = 200;

    // The names of the chevron's symbol in either state.
    struct Chevrons {
        QString expanded;
        QString collapsed;
    };

    SettingsExpandableGroup(const QString& title, Chevrons chevrons, QWidget* parent = nullptr);

    PlainRowButton* rowButton() const { return row_; }
    // The trailing text of the row; empty and hidden until set.
    QLabel* trailingLabel() const { return trailing_; }
    QVBoxLayout* body() const { return bodyLayout_; }
    QWidget* bodyWidget() const { return body_; }

    bool isExpanded() const noexcept { return expanded_; }
    QString chevronSymbol() const;
    void setTrailingText(const QString& text);
    // Runs the expanding or collapsing animation toward `expanded`.
    void setExpanded(bool expanded);
    // Collapsed without the animation, as the row stands when it is made.
    void collapseAtOnce();
    // The running animation; tests drive its time.
    QParallelAnimationGroup* animation() const { return animation_; }

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    void renderChevron();
    void animationFinished();

    Chevrons chevrons_;
    PlainRowButton* row_ = nullptr;
    QLabel* chevron_ = nullptr;
    QLabel* trailing_ = nullptr;
    QWidget* body_ = nullptr;
    QVBoxLayout* bodyLayout_ = nullptr;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QParallelAnimationGroup* animation_ = nullptr;
    bool expanded_ = false;
};

} // namespace Corvale
