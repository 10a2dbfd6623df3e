// Entry of the program.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMessageBox::information(nullptr, "ZENTA Geheimfach", "Diese Funktion ist noch nicht verfügbar.");
    return 0;
}
