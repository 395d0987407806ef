/*
 * Defines two tables of settings and converts values for them. A caller picks a table, looks up a
 * definition with findSetting(), and passes it to coerceSetting() for values that arrive from
 * automation, or to settingFromJson() for values that were stored. The two paths treat bad input
 * differently: coerceSetting() throws, while settingFromJson() falls back to the definition's
 * default. The tables are built once and shared, and the functions keep no other state.
 */
#include "settings.h"

#include "automation/dispatch.h"
#include "automation/error.h"

namespace velmora::host {

using automation::Error;
using automation::Variant;

const QList<SettingDef>& catalogSettingDefs()
{
    using K = SettingDef::Kind;
    // Built on the first call and kept for the rest of the process, so pointers to its entries
    // stay valid. Entries that give no range keep min 0 and max -1, which switches the range check
    // off.
    static const QList<SettingDef> defs {
        { QStringLiteral("CollectionFolderMode"), 13, K::Int16, Variant(qint16(0)) },
        { QStringLiteral("FlushLogConstantly"), 25, K::Bool, Variant(false) },
        { QStringLiteral("KeepDeletedRecords"), 27, K::Bool, Variant(false) },
        { QStringLiteral("LoggingEnabled"), 28, K::Bool, Variant(false) },
        { QStringLiteral("SaveLogToFile"), 29, K::Bool, Variant(false) },
        { QStringLiteral("LogFileName"), 30, K::Text, Variant(QString()) },
        { QStringLiteral("SaveChangesImmediately"), 35, K::Bool, Variant(true) },
        { QStringLiteral("UserListLocked"), automation::kNoDispId, K::Bool, Variant(false) },
    };
    return defs;
}

const QList<SettingDef>& catalogingOptionDefs()
{
    using K = SettingDef::Kind;
    // CatalogingAction is the one entry here with a range, 0 to 1; the quality settings accept
    // whatever fits their type.
    static const QList<SettingDef> defs {
        { QStringLiteral("CatalogingAction"), automation::kNoDispId, K::Int32, Variant(qint32(0)), 0, 1 },
        { QStringLiteral("AddDuplicateAssets"), automation::kNoDispId, K::Bool, Variant(false) },
        { QStringLiteral("CountAssetsFirst"), 9, K::Bool, Variant(true) },
        { QStringLiteral("ExcludeDamagedAssets"), 11, K::Bool, Variant(false) },
        { QStringLiteral("ColorThumbnailQuality"), 14, K::Int16, Variant(qint16(0)) },
        { QStringLiteral("GrayscaleThumbnailQuality"), 15, K::Int16, Variant(qint16(0)) },
        { QStringLiteral("LineArtThumbnailQuality"), 16, K::Int16, Variant(qint16(0)) },
        { QStringLiteral("OptimizeThumbnails"), 19, K::Bool, Variant(false) },
        { QStringLiteral("StoredThumbnailUse"), 20, K::Int16, Variant(qint16(0)) },
        { QStringLiteral("ExcludedAssets"), 23, K::Text, Variant(QString()) },
    };
    return defs;
}

// Scans in order, ignoring case, and gives nullptr for an unknown name. The result points into the
// list passed in, so that list must outlive it.
const SettingDef* findSetting(const QList<SettingDef>& defs, const QString& name)
{
    for (const SettingDef& d : defs)
        if (d.name.compare(name, Qt::CaseInsensitive) == 0)
            return &d;
    return nullptr;
}

Variant coerceSetting(const SettingDef& def, const Variant& value)
{
    // Tested before the conversions, so that an object is refused with the setting's name in the
    // message for every kind.
    if (value.isObject())
        throw Error(automation::err::TypeMismatch,
            QStringLiteral("Type mismatch: %1 takes a value, not an object").arg(def.name));
    // Holds the converted number at full width for the range check below, which serves both
    // integer kinds; Bool and Text return from inside the switch.
    qint32 number = 0;
    Variant out;
    switch (def.kind) {
    case SettingDef::Kind::Bool:
        return Variant(value.toBool());
    case SettingDef::Kind::Text: {
        // Settings are kept as UTF-8 (catalog files, the state folder): text without a UTF-8 form would
        // come back changed.
        const QString text = value.toString();
        if (!text.isValidUtf16())
            throw Error(automation::err::InvalidProcedureCall,
                QStringLiteral("Invalid value for %1: the text is not valid UTF-16").arg(def.name));
        return Variant(text);
    }
    case SettingDef::Kind::Int16:
        number = value.toInt16();
        out = Variant(qint16(number));
        break;
    case SettingDef::Kind::Int32:
        number = value.toInt();
        out = Variant(number);
        break;
    }
    // An empty range (min above max) skips the check. For CatalogingAction, 0 to 1, a value of 2
    // converts well and is then refused here.
    if (def.min <= def.max && (number < def.min || number > def.max))
        throw Error(automation::err::InvalidProcedureCall,
            QStringLiteral("Invalid value %1 for %2: it takes %3 to %4")
                .arg(number)
                .arg(def.name)
                .arg(def.min)
                .arg(def.max));
    return out;
}

QJsonValue settingToJson(const Variant& value)
{
    switch (value.type()) {
    case Variant::Type::Bool:
        return value.toBool();
    case Variant::Type::Int16:
    case Variant::Type::Int32:
        return value.toInt();
    // Text lands here, and so does a value of a type not named above, which is written as its
    // text.
    default:
        return value.toString();
    }
}

Variant settingFromJson(const SettingDef& def, const QJsonValue& value)
{
    // A value that is missing or of another JSON type gives the default: the string "yes" read for
    // LoggingEnabled gives false.
    switch (def.kind) {
    case SettingDef::Kind::Bool:
        return Variant(value.toBool(def.defaultValue.toBool()));
    case SettingDef::Kind::Int16:
        return Variant(qint16(value.toInt(def.defaultValue.toInt())));
    case SettingDef::Kind::Int32:
        return Variant(qint32(value.toInt(def.defaultValue.toInt())));
    case SettingDef::Kind::Text:
        return Variant(value.toString(def.defaultValue.toString()));
    }
    // Each kind above returns, so this serves only a kind value outside the enumeration.
    return def.defaultValue;
}

} // namespace velmora::host
