// Writes records into a catalog until it is killed. Started by the persistence test, which kills it
// with SIGKILL and then checks the file.
//
//     host_killwriter CATALOG immediate|batched
//
// After every commit it prints "committed N" (N the last record written, from 0), so the test knows
// which rows must have survived.

#include "host/catalogstore.h"

#include "automation/error.h"

#include <QCoreApplication>

#include <cstdio>

using velmora::host::CatalogStore;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fputs("usage: host_killwriter CATALOG immediate|batched\n", stderr);
        return 2;
    }
    const bool immediate = qstrcmp(argv[2], "immediate") == 0;
    try {
        auto store = CatalogStore::open(QString::fromLocal8Bit(argv[1]));
        store->setSetting(QStringLiteral("SaveChangesImmediately"), velmora::automation::Variant(immediate));
        const QString padding(2000, u'x'); // pages to write, so that a kill lands inside a write
        for (int i = 0;; ++i) {
            CatalogStore::NewRecord r;
            r.name = QStringLiteral("r%1").arg(i);
            r.asset = QStringLiteral(R"(C:\Kill\r%1.tif)").arg(i);
            r.macFileType = QStringLiteral("TIFF");
            r.notes = padding;
            store->addRecord(r);
            if (!immediate && i % 25 != 24)
                continue;
            if (!immediate)
                store->commitPending();
            std::printf("committed %d\n", i);
            std::fflush(stdout);
        }
    } catch (const velmora::automation::Error& e) {
        std::fprintf(stderr, "host_killwriter: %s\n", qPrintable(e.description()));
        return 1;
    }
}
