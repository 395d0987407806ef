#pragma once

#include "automation/dispatch.h"

#include <QString>
#include <QStringList>

namespace velmora::host::demo {

// What make-demo lays out under its folder.
struct Layout
{
    QString root; // the demo folder, absolute
    QString drivesFile; // the drive map: C: is root/C
    QString catalogFile; // the demo catalog
};

Layout layoutFor(const QString& root);

// The drive map and the asset files: pictures drawn here (two of them one picture at two sizes and
// qualities), and an EPS separation set of a main file with its four plates. The same every run.
// Returns the Windows paths of the files the catalog gets, in cataloguing order.
QStringList writeFiles(const Layout& layout);

// Fills a freshly created catalog through the host's automation members: catalogues `assets`, builds
// the category tree, adds the status values and a user, and files the records under categories.
void fillCatalog(const automation::DispatchPtr& catalog, const QStringList& assets);

} // namespace velmora::host::demo

namespace velmora::host {

// `velmora make-demo DIR`: writes the files and creates the demo catalog with a host of its own.
int makeDemoCommand(const QStringList& args);

} // namespace velmora::host
