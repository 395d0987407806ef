#pragma once

// What both search tools' tests look at: the queries a run handed to Find.

#include "automation/interceptor.h"
#include "host/testing/inprocesshost.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace searchtest {

// The queries handed to Find, in call order, each call checked to pass False as its second argument.
inline QStringList findQueries(velmora::host::testing::InProcessHost& host)
{
    QStringList queries;
    for (const velmora::automation::CallRecord& call : host.interceptor().calls()) {
        if (call.member != QLatin1String("Find"))
            continue;
        EXPECT_EQ(call.args.size(), 2);
        if (call.args.size() == 2) {
            EXPECT_EQ(call.args[1], velmora::automation::Variant(false));
        }
        queries << call.args.value(0).toString();
    }
    return queries;
}

} // namespace searchtest
