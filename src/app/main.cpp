#include "Fonts.h"
#include "Marlevo.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Numbers in the log, the boxes and the settings file use "." whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName(QStringLiteral("korvel"));
    korvel::UseJapaneseFontFallback();
    korvel::TForm1 form;
    form.show();
    return QApplication::exec();
}
