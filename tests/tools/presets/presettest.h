#pragma once

// What both preset tests look at: the settings each run wrote, in order and with their types, the state of a
// check box of their windows, and the frame and fixed controls the two windows share.

#include "automation/interceptor.h"
#include "host/testing/inprocesshost.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <gtest/gtest.h>

namespace presettest {

// "Catalog.SaveChangesImmediately = False (Boolean)", one line per property write, in call order.
inline QStringList writes(velmora::host::testing::InProcessHost& host)
{
    using velmora::automation::InvokeKind;
    using velmora::automation::Variant;
    QStringList out;
    for (const velmora::automation::CallRecord& call : host.interceptor().calls()) {
        if (call.kind != InvokeKind::PropertyPut || call.args.isEmpty())
            continue;
        const Variant& value = call.args.last();
        out << QStringLiteral("%1.%2 = %3 (%4)")
                   .arg(call.object, call.member,
                       value.type() == Variant::Type::String ? QLatin1Char('"') + value.toString() + QLatin1Char('"')
                                                             : value.toString(),
                       Variant::typeName(value.type()));
    }
    return out;
}

// A box's own enabled state, apart from its panel's.
inline bool ownEnabled(const QCheckBox* box)
{
    return box->parentWidget() ? box->isEnabledTo(box->parentWidget()) : box->isEnabled();
}

// The window as both presets show it: a fixed tool window without minimize and maximize, kept out of the taskbar,
// whose close ends the program, with the bold note above the boxes and the two buttons below them.
template <class Window> void expectPresetWindow(const Window& window, const QString& caption)
{
    SCOPED_TRACE(caption.toStdString());
    EXPECT_EQ(window.windowTitle(), caption);
    EXPECT_EQ(window.objectName(), QStringLiteral("frmOptions"));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(window.windowType(), Qt::Tool) << "kept out of the taskbar";
    EXPECT_TRUE(window.testAttribute(Qt::WA_QuitOnClose)) << "closing it ends the program";
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the border is fixed";
    EXPECT_EQ(window.Label1->text(),
        QStringLiteral("Mark options you want to change. Unmarked options will be left untouched"));
    EXPECT_TRUE(window.Label1->font().bold());
    EXPECT_EQ(window.cmdOk->text(), QStringLiteral("&OK"));
    EXPECT_EQ(window.cmdCancel->text(), QStringLiteral("&Close"));
}

} // namespace presettest
