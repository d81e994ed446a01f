#include "app/Handler.h"

#include "app/Conversion.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace korvel {
namespace {

// Records what the error box would show instead of showing it.
class RecordedBoxes {
public:
    RecordedBoxes() {
        previous_ = SetErrorBox([this](QWidget*, const QString& text) { texts.append(text); });
    }
    ~RecordedBoxes() { SetErrorBox(previous_); }
    QStringList texts;

private:
    ErrorBox previous_;
};

TEST(HandlerWrapper, BadConversionEndsTheHandlerAndShowsTheStandardBox) {
    QWidget parent;
    QString shownText;
    QString shownTitle;
    // The real box is modal; read it and close it from the event loop it runs.
    QTimer::singleShot(0, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible()) {
                shownText = box->text();
                shownTitle = box->windowTitle();
                box->accept();
            }
        }
    });
    bool finished = false;
    RunHandler(&parent, [&] {
        StrToInt(QStringLiteral("abc"));
        finished = true;
    });
    EXPECT_FALSE(finished);
    EXPECT_EQ(shownText, QStringLiteral("'abc' is not a valid integer value."));
    EXPECT_EQ(shownTitle, QCoreApplication::applicationName());
}

TEST(HandlerWrapper, HandlerWithoutErrorShowsNothing) {
    RecordedBoxes boxes;
    int runs = 0;
    RunHandler(nullptr, [&] { ++runs; });
    RunHandler(nullptr, [&] { ++runs; });
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(boxes.texts.isEmpty());
}

TEST(HandlerWrapper, OtherErrorsAreShownToo) {
    RecordedBoxes boxes;
    RunHandler(nullptr, [] { throw std::runtime_error("disk full"); });
    RunHandler(nullptr, [] { StrToFloat(QStringLiteral("1,5")); });
    EXPECT_EQ(boxes.texts,
              QStringList({QStringLiteral("disk full."),
                           QStringLiteral("'1,5' is not a valid floating point value.")}));
}

// A change handler run by a text set from code belongs to the handler that set the text: its
// error ends both, and the box is shown once.
TEST(HandlerWrapper, ErrorInANestedHandlerEndsTheOuterHandler) {
    RecordedBoxes boxes;
    QWidget parent;
    auto* edit = new QLineEdit(&parent);
    ConnectHandler(edit, &QLineEdit::textChanged, &parent, [edit] { StrToInt(edit->text()); });
    bool outerFinished = false;
    RunHandler(&parent, [&] {
        edit->setText(QStringLiteral("x"));
        outerFinished = true;
    });
    EXPECT_FALSE(outerFinished);
    EXPECT_EQ(boxes.texts, QStringList({QStringLiteral("'x' is not a valid integer value.")}));

    // The line edit still works, and its handler runs on its own as an outer handler.
    edit->setText(QStringLiteral("y"));
    EXPECT_EQ(edit->text(), QStringLiteral("y"));
    EXPECT_EQ(boxes.texts.size(), 2);
}

// A handler dispatched by an event loop running inside another handler (a modal dialog) is an
// outer handler: its error is shown there and the waiting handler goes on.
TEST(HandlerWrapper, HandlerFromANestedEventLoopDoesNotEndTheWaitingOne) {
    RecordedBoxes boxes;
    QWidget parent;
    bool outerFinished = false;
    RunHandler(&parent, [&] {
        QEventLoop loop;
        QTimer::singleShot(0, &parent, [&] {
            RunHandler(&parent, [] { StrToInt(QStringLiteral("q")); });
            loop.quit();
        });
        loop.exec();
        outerFinished = true;
    });
    EXPECT_TRUE(outerFinished);
    EXPECT_EQ(boxes.texts, QStringList({QStringLiteral("'q' is not a valid integer value.")}));
}

TEST(HandlerWrapper, ErrorBoxTextEndsWithOnePeriod) {
    EXPECT_EQ(ErrorBoxText(QStringLiteral("bad")), QStringLiteral("bad."));
    EXPECT_EQ(ErrorBoxText(QStringLiteral("bad.")), QStringLiteral("bad."));
}

} // namespace
} // namespace korvel
