// Writes the fuzz target's seed inputs: real conversations of a client with the host, one file each,
// frames encoded by the same wire code a client uses. Object ids are the ones the host hands out in
// order (1, 2, ...) for the objects the earlier calls of the same conversation return.
//   velmora_fuzz_seeds DIR

#include "automation/protocol.h"

#include <QDir>
#include <QFile>

#include <cstdio>

using namespace velmora::automation;

namespace {

class Conversation
{
public:
    Conversation& call(quint32 object, const Member& member, InvokeKind kind, const VariantList& args = {})
    {
        wire::ObjectCodec codec;
        codec.toId = [](const DispatchPtr&, QString& typeName) -> quint32 {
            typeName = QStringLiteral("Object");
            return 0;
        };
        m_bytes += wire::frame(wire::encodeInvoke({ ++m_callId, object, member, kind, args }, codec));
        return *this;
    }
    Conversation& get(quint32 object, qint32 dispId)
    {
        return call(object, Member::id(dispId), InvokeKind::PropertyGet);
    }
    Conversation& get(quint32 object, const char* name)
    {
        return call(object, Member::named(QString::fromLatin1(name)), InvokeKind::PropertyGet);
    }
    Conversation& method(quint32 object, const char* name, const VariantList& args = {})
    {
        return call(object, Member::named(QString::fromLatin1(name)), InvokeKind::Method, args);
    }
    Conversation& put(quint32 object, const char* name, const Variant& value)
    {
        return call(object, Member::named(QString::fromLatin1(name)), InvokeKind::PropertyPut, { value });
    }
    Conversation& release(quint32 object)
    {
        m_bytes += wire::frame(wire::encodeRelease({ object }));
        return *this;
    }
    Conversation& raw(const QByteArray& bytes)
    {
        m_bytes += bytes;
        return *this;
    }
    const QByteArray& bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
    quint32 m_callId = 0;
};

Variant s(const char* text)
{
    return Variant(QString::fromUtf8(text));
}

Variant i(qint32 n)
{
    return Variant(n);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: velmora_fuzz_seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(dir.path()))
        return 1;
    // Seed 1: the front catalog (1), its records (2), one record (3).
    Conversation records;
    records.get(0, 7)
        .get(1, 3)
        .get(2, "Count")
        .method(2, "Item", { i(1) })
        .get(3, "Name")
        .get(3, 11)
        .get(3, 0)
        .release(3);
    // Seed 2: finds and listings.
    Conversation listings;
    listings.get(0, 7)
        .method(1, "Find", { s("Name contains \"a\"") })
        .method(1, "RecordsJson", { s("all"), i(0), i(2) })
        .method(1, "CategoriesJson")
        .method(1, "SettingsJson")
        .method(0, "CatalogsJson");
    // Seed 3: settings, users (2) and a user (3), the selection.
    Conversation users;
    users.get(0, 7)
        .method(1, "SetSetting", { s("KeepDeletedRecords"), Variant(true) })
        .get(1, 33)
        .method(2, "Add", { s("Bea") })
        .put(3, "Right4", Variant(true))
        .method(1, "SelectRecordsByID", { s("1,2 3") })
        .method(1, "SelectionJson");
    // Seed 4: the cataloging options (1), and cataloging a file.
    Conversation options;
    options.get(0, 8)
        .put(1, "CatalogingAction", i(1))
        .get(1, "ExcludedAssets")
        .get(0, 7)
        .method(2, "CatalogAsset", { s(R"(D:\Pictures)") });
    // Seed 5: a record (3) gets notes, a category and a status by reference; status values (4), a new one (5).
    Conversation record;
    record.get(0, 7)
        .get(1, 3)
        .method(2, "ItemByID", { i(2) })
        .put(3, "Notes", s("checked"))
        .get(1, 12)
        .method(1, "AddStatusValue", { s("Done") })
        .call(3, Member::named(QStringLiteral("Status")), InvokeKind::PropertyPutRef, { Variant(DispatchPtr()) })
        .get(3, 25)
        .method(1, "SelectCategoriesByPath", { s("Places\\Coast") })
        .method(3, "Delete");
    // Seed 6: what a careless client sends: an unknown member, too many arguments, a bad kind.
    Conversation careless;
    careless.method(0, "NoSuchMember")
        .method(0, "CatalogsJson", VariantList(70, Variant()))
        .raw(wire::frame(QByteArray("\x01\x00\x00\x00\x09", 5)));
    const std::pair<const char*, const Conversation*> seeds[] = {
        { "records", &records },
        { "listings", &listings },
        { "users", &users },
        { "options", &options },
        { "record", &record },
        { "careless", &careless },
    };
    for (const auto& [name, conversation] : seeds) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        if (!file.open(QIODevice::WriteOnly) || file.write(conversation->bytes()) != conversation->bytes().size())
            return 1;
    }
    return 0;
}
