/*
 * Tests FileDialogSavePanel::runModal, which shows a QFileDialog and blocks until it closes.
 * answerTheDialog queues a zero-delay timer that fires inside that modal loop, finds the open
 * dialog and answers it. It must therefore be called before runModal.
 */
#include "Corvale/ui/kit/FileDialogSavePanel.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace Corvale {
namespace {

// Answers the file dialog as soon as it is up, as a person would.
void answerTheDialog(std::function<void(QFileDialog&)> answer)
{
    // A zero-delay single shot runs on the next event-loop turn, which here is inside the dialog's
    // modal loop.
    QTimer::singleShot(0, qApp, [answer = std::move(answer)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            // Used when the active modal widget is not a file dialog; the last visible file dialog
            // found is the one answered.
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) {
                    dialog = found;
                }
            }
        }
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

TEST(FileDialogSavePanel, OffersTheProposedNameAndGivesTheChosenFile)
{
    const QTemporaryDir folder;
    FileDialogSavePanel panel;
    QString proposed;
    answerTheDialog([&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog.defaultSuffix(), "txt");
        // Read before the directory changes, so it holds the name the panel proposed.
        proposed = dialog.selectedFiles().value(0);
        dialog.setDirectory(folder.path());
        dialog.selectFile(QDir(folder.path()).filePath("report"));
        static_cast<QDialog&>(dialog).accept();
    });
    const std::optional<QString> chosen = panel.runModal({ "text/plain" }, "corvale-diagnostics.txt");
    EXPECT_TRUE(proposed.endsWith("corvale-diagnostics.txt")) << proposed.toStdString();
    ASSERT_TRUE(chosen);
    // "report" was chosen without an extension, and the dialog's "txt" default suffix gives
    // "report.txt".
    EXPECT_EQ(*chosen, QDir(folder.path()).filePath("report.txt")) << "the type's extension is added";
}

TEST(FileDialogSavePanel, ACancelledDialogGivesNothing)
{
    FileDialogSavePanel panel;
    answerTheDialog([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(panel.runModal({ "text/plain" }, "corvale-diagnostics.txt"), std::nullopt);
}

} // namespace
} // namespace Corvale
