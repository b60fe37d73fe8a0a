#pragma once

#include "Corvale/review-ui/ReviewProcessingContent.h"

#include <QWidget>

class QLabel;

namespace Corvale {

class ReviewTransferLine;

// The processing page's cloud transfer panel: the stack of excerpts, the
// running dashes, the cloud and the name of the service that reviews them,
// over the note that only redacted text leaves the computer.
//
// Named labels: "cloudServiceName", "cloudNote".
class ReviewCloudTransferPanel final : public QWidget {
    Q_OBJECT

public:
    explicit ReviewCloudTransferPanel(QWidget* parent = nullptr);

    void setContent(const ReviewProcessingContent& content);
    void setReduceMotion(bool reduceMotion);

    ReviewTransferLine* line() const { return line_; }
    QLabel* serviceName() const { return serviceName_; }
    QLabel* note() const { return note_; }

private:
    ReviewTransferLine* line_ = nullptr;
    QLabel* serviceName_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace Corvale
