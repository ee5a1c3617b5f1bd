// corvane-art: draws Corvane's symbols and brand images from code.
//   corvane-art symbols|brand|all <resource-bundle-folder>
//   corvane-art sheet <resource-bundle-folder> <png>   (a contact sheet of every symbol, for review)
//   corvane-art brandsheet <resource-bundle-folder> <png>
#include <QGuiApplication>
#include <QString>
#include <cstdio>

int writeSymbols(const QString& bundle);
int writeBrand(const QString& bundle);
int writeSymbolSheet(const QString& bundle, const QString& output);
int writeBrandSheet(const QString& bundle, const QString& output);

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == "sheet")
        return writeSymbolSheet(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc == 4 && QString::fromLocal8Bit(argv[1]) == "brandsheet")
        return writeBrandSheet(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc != 3) {
        std::fprintf(stderr, "usage: corvane-art symbols|brand|all <bundle>\n       corvane-art sheet <bundle> <png>\n");
        return 64;
    }
    const QString what = QString::fromLocal8Bit(argv[1]);
    const QString bundle = QString::fromLocal8Bit(argv[2]);
    int status = 0;
    if (what == "symbols" || what == "all") status |= writeSymbols(bundle);
    if (what == "brand" || what == "all") status |= writeBrand(bundle);
    return status;
}
