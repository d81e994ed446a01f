#include "Fonts.h"
#include "Marlevo.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korvel"));
    korvel::UseJapaneseFontFallback();
    korvel::TForm1 form;
    form.show();
    return QApplication::exec();
}
