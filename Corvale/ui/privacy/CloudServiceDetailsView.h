#pragma once

#include <QWidget>

#include <vector>

class QGridLayout;
class QLabel;

namespace Corvale {

class ReviewOutcomes;
class DisclosureButton;
class LegalTextBlock;
class PlainRowButton;

// The card that names the cloud review's provider and states how the
// application connects to it, with an interface grid behind "接口详情" and
// a link to the provider's data-usage documentation. Made collapsed; its
// texts follow ReviewOutcomes' cloud review model, read when the card is
// built and again whenever ReviewOutcomes replaces the model.
class CloudServiceDetailsView final : public QWidget {
    Q_OBJECT

public:
    explicit CloudServiceDetailsView(ReviewOutcomes& outcomes, QWidget* parent = nullptr);

    bool showingDetails() const noexcept;
    DisclosureButton* detailsButton() const noexcept { return detailsButton_; }
    // Hidden while collapsed.
    QWidget* grid() const noexcept { return grid_; }
    QLabel* subtitleLabel() const noexcept { return subtitle_; }
    const std::vector<QLabel*>& gridLabels() const noexcept { return labels_; }
    const std::vector<LegalTextBlock*>& gridValues() const noexcept { return values_; }
    PlainRowButton* documentationLink() const noexcept { return documentationLink_; }

Q_SIGNALS:
    // The card grew or shrank: the sheet holding it may have to fit anew.
    void detailsToggled();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLayout* makeHeader();
    QWidget* makeGrid();
    PlainRowButton* makeDocumentationLink();
    void render();

    ReviewOutcomes& outcomes_;
    QLabel* subtitle_ = nullptr;
    DisclosureButton* detailsButton_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<QLabel*> labels_;
    std::vector<LegalTextBlock*> values_;
    PlainRowButton* documentationLink_ = nullptr;
};

} // namespace Corvale
