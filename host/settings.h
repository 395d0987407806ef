#pragma once

#include "automation/variant.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace velmora::host {

// One named setting: its automation member (name, dispatch id), its type and its value on a new catalog
// or a new state folder.
struct SettingDef
{
    enum class Kind { Bool, Int16, Int32, Text };
    QString name;
    qint32 dispId;
    Kind kind;
    automation::Variant defaultValue;
    // Values outside this range are refused with 5; only for Int16 and Int32, and only when min <= max.
    qint32 min = 0;
    qint32 max = -1;
};

// The settings a catalog keeps in its file. "UserListLocked" is the host's own: when on, Users.Item and
// Users.Add refuse with 50035.
const QList<SettingDef>& catalogSettingDefs();
// The application's cataloging options, kept in the host's state folder.
const QList<SettingDef>& catalogingOptionDefs();

const SettingDef* findSetting(const QList<SettingDef>& defs, const QString& name);

// The value converted to the setting's type: 13 when it cannot be, 6 when it overflows, 5 outside the
// setting's range.
automation::Variant coerceSetting(const SettingDef& def, const automation::Variant& value);

// A JSON form that keeps the type: booleans as JSON booleans, numbers as numbers, text as strings.
QJsonValue settingToJson(const automation::Variant& value);
automation::Variant settingFromJson(const SettingDef& def, const QJsonValue& value);

} // namespace velmora::host
