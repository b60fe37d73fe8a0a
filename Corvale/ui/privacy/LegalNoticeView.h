#pragma once

#include "Corvale/ui/kit/SingleSheet.h"
#include "Corvale/ui/kit/TitledSheet.h"

#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace Corvale {

class ReviewOutcomes;
class CloudServiceDetailsView;
class LegalTextBlock;
class ThirdPartyLicenseView;

// The privacy and usage terms sheet ("隐私与使用条款"): a fixed 640 by 650
// frame around a scrolling column of sections, the cloud service card, the
// regulator's complaint link, the support address and the way to the
// licence texts. Two sections depend on whether the cloud review runs
// through the Corvale backend, read when the content is built and again
// whenever ReviewOutcomes replaces its review model. "完成" closes it,
// whoever presented it; each presentation is a fresh sheet, its card
// collapsed and no licence sheet open.
class LegalNoticeView final : public TitledSheet {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 640;
    static constexpr int sheetHeight = 650;

    explicit LegalNoticeView(ReviewOutcomes& outcomes, QWidget* parent = nullptr);

    QLabel* versionLabel() const { return version_; }
    QScrollArea* scrollArea() const { return scroll_; }
    // The column's section headings and bodies, top to bottom.
    const std::vector<QLabel*>& sectionHeadings() const { return headings_; }
    const std::vector<LegalTextBlock*>& sectionBodies() const { return bodies_; }
    CloudServiceDetailsView* details() const { return details_; }
    QPushButton* complaintLink() const { return complaintLink_; }
    QPushButton* supportLink() const { return supportLink_; }
    QPushButton* licencesButton() const { return licencesButton_; }
    // The licence texts while they are open.
    ThirdPartyLicenseView* licenceSheet() const;

private:
    void buildColumn();
    void rebuildIfModeChanged();
    void addSection(const QString& heading, const QString& body);
    void addSupport(const QString& heading, const QString& body);
    void showLicences();

    ReviewOutcomes& outcomes_;
    QLabel* version_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* column_ = nullptr;
    bool builtInBackendMode_ = false;
    QVBoxLayout* columnLayout_ = nullptr;
    std::vector<QLabel*> headings_;
    std::vector<LegalTextBlock*> bodies_;
    CloudServiceDetailsView* details_ = nullptr;
    QPushButton* complaintLink_ = nullptr;
    QPushButton* supportLink_ = nullptr;
    QPushButton* licencesButton_ = nullptr;
    SingleSheet<ThirdPartyLicenseView> licenceSheet_;
};

} // namespace Corvale
