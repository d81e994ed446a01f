#pragma once
// A main window on a settings file of the test's own, with the error boxes recorded.

#include "app/Handler.h"
#include "app/Marlevo.h"
#include "support/TempDir.h"

#include <QStringList>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace korvel::test {

class FormTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousBox_ = SetErrorBox([this](QWidget*, const QString& text) { boxes.append(text); });
    }
    void TearDown() override {
        form.reset();
        others.clear();
        SetErrorBox(previousBox_);
    }

    void WriteSettings(const std::string& content) const {
        std::ofstream(settings, std::ios::binary) << content;
    }
    // The window, started on the test's settings file.
    TForm1& Start() {
        form = std::make_unique<TForm1>(nullptr, settings);
        return *form;
    }
    // Another window on the same file (the next start of the program).
    TForm1& StartAgain() {
        others.push_back(std::make_unique<TForm1>(nullptr, settings));
        return *others.back();
    }
    int LogCount(const QString& line) const { return int(form->LogEntries().count(line)); }

    const TempDir temp;
    const std::filesystem::path dir = temp.path();
    const std::filesystem::path settings = dir / "korvel.INI";
    std::unique_ptr<TForm1> form;
    std::vector<std::unique_ptr<TForm1>> others;
    QStringList boxes;

private:
    ErrorBox previousBox_;
};

} // namespace korvel::test
