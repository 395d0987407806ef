#include "cataloger.h"
#include "catalogstore.h"
#include "hosterrors.h"
#include "hostmodel.h"
#include "objects.h"
#include "runcontext.h"
#include "x11picturereader.h"

#include "automation/deferredanswer.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace velmora::host {

using automation::DispatchPtr;
using automation::Error;
using automation::MemberTable;
using automation::Variant;
using automation::VariantList;
namespace err = automation::err;

namespace {

QClipboard& clipboard()
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw Error(
            err::AutomationError, QStringLiteral("The clipboard is not available: the host runs without a display"));
    return *QGuiApplication::clipboard();
}

// Makes the picture the record's thumbnail; `problem` says why there is no picture when there is none.
void pasteThumbnail(CatalogStore& store, HostModel& model, qint64 id, const QImage& picture, const QString& problem)
{
    store.requireLive(id);
    if (picture.isNull())
        throw Error(herr::NoPictureOnClipboard,
            problem.isEmpty()
                ? QStringLiteral("The clipboard holds no picture; the thumbnail of record %1 is unchanged").arg(id)
                : QStringLiteral("The clipboard holds no picture (%1); the thumbnail of record %2 is unchanged")
                      .arg(problem)
                      .arg(id));
    Cataloger cataloger(store, model);
    store.setThumbnail(id, cataloger.thumbnailFor(picture), cataloger.optimizedThumbnails());
}

Variant textGetter(RecordObject& r, CatalogStore::Field field)
{
    return Variant(r.store->text(r.id, field));
}

} // namespace

namespace objects {

DispatchPtr record(const StorePtr& store, const ModelPtr& model, qint64 id)
{
    return std::make_shared<RecordObject>(store, model, id);
}

QString recordText(qint64 id)
{
    return QString::number(id);
}

} // namespace objects

const MemberTable<RecordObject>& RecordObject::table()
{
    using R = RecordObject;
    using F = CatalogStore::Field;
    static const MemberTable<R> t = [] {
        MemberTable<R> m(QStringLiteral("Record"));
        // The record as text, as automation converts an object to text: its RecordID in decimal, which
        // Find's "Thumbnail similar to" takes back.
        m.property(QStringLiteral("Value"), automation::kDefaultDispId,
            [](R& r, const VariantList&) { return Variant(objects::recordText(r.id)); });
        m.property(
            QStringLiteral("Asset"), 11, [](R& r, const VariantList&) { return textGetter(r, F::Asset); },
            [](R& r, const VariantList&, const Variant& v) {
                const QString path = v.toString();
                r.store->requireLive(r.id);
                Cataloger(*r.store, *r.model).checkSupported(path);
                r.store->setText(r.id, F::Asset, path);
            });
        m.property(QStringLiteral("RecordID"), 23, [](R& r, const VariantList&) { return Variant(qint32(r.id)); });
        m.property(QStringLiteral("Categories"), 25, [](R& r, const VariantList&) {
            r.store->requireLive(r.id);
            return Variant(DispatchPtr(std::make_shared<RecordCategoriesCollection>(r.store, r.id)));
        });
        m.method(QStringLiteral("Update"), 35, 0, 1, [](R& r, const VariantList& args) {
            Cataloger(*r.store, *r.model).update(r.id, args.isEmpty() || args[0].toBool());
            return Variant();
        });
        m.method(QStringLiteral("PasteThumbnail"), 41, 0, 0, [](R& r, const VariantList&) {
            r.store->requireLive(r.id);
            // A picture another program owns comes over the X connection of the reader, while this thread
            // serves the other clients; the caller gets its answer once the picture is in.
            // Even a picture of the host's own goes that way: Qt may take itself for the owner after another
            // program took the clipboard over, and would then wait on its own thread for that program.
            X11PictureReader* reader = X11PictureReader::forThisProcess();
            if (reader) {
                if (automation::DeferredAnswerPtr answer = automation::deferAnswer()) {
                    // The thumbnail arrives later: it is still the calling client's change.
                    const quint64 ticket = reader->read(
                        [answer, store = r.store, model = r.model, id = r.id,
                            origin = RunContext::instance().current()](const QImage& picture, const QString& problem) {
                            const RunContext::Resume resume(origin);
                            try {
                                pasteThumbnail(*store, *model, id, picture, problem);
                                answer->resolve(Variant());
                            } catch (const Error& e) {
                                answer->fail(e);
                            } catch (const std::exception& e) {
                                answer->fail(Error(err::AutomationError,
                                    QStringLiteral("Automation error: %1").arg(QString::fromLocal8Bit(e.what()))));
                            }
                        });
                    // A caller that went away needs no picture: its read is dropped, and no longer holds up
                    // the reads after it.
                    answer->whenCallerLeaves([reader = QPointer<X11PictureReader>(reader), ticket] {
                        if (reader)
                            reader->forget(ticket);
                    });
                    return Variant();
                }
            }
            pasteThumbnail(*r.store, *r.model, r.id, clipboard().image(), {});
            return Variant();
        });
        m.method(QStringLiteral("CopyThumbnail"), automation::kNoDispId, 0, 0, [](R& r, const VariantList&) {
            const QImage thumbnail = r.store->thumbnail(r.id);
            // Without a thumbnail the clipboard is emptied, so that nobody takes the picture left there for
            // another record as this record's.
            if (thumbnail.isNull())
                clipboard().clear();
            else
                clipboard().setImage(thumbnail);
            return Variant();
        });
        // A control member: the thumbnail without the clipboard, for tests and scripts that check it.
        m.method(QStringLiteral("ThumbnailPng"), automation::kNoDispId, 0, 0, [](R& r, const VariantList&) {
            r.store->requireLive(r.id);
            const QImage thumbnail = r.store->thumbnail(r.id);
            if (thumbnail.isNull())
                return Variant(QString());
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            thumbnail.save(&buffer, "PNG");
            return Variant(QString::fromLatin1(png.toBase64()));
        });
        m.method(QStringLiteral("Delete"), automation::kNoDispId, 0, 0, [](R& r, const VariantList&) {
            r.store->deleteRecord(r.id);
            return Variant();
        });
        m.property(
            QStringLiteral("Name"), automation::kNoDispId,
            [](R& r, const VariantList&) { return textGetter(r, F::Name); },
            [](R& r, const VariantList&, const Variant& v) { r.store->setText(r.id, F::Name, v.toString()); });
        m.property(
            QStringLiteral("Notes"), automation::kNoDispId,
            [](R& r, const VariantList&) { return textGetter(r, F::Notes); },
            [](R& r, const VariantList&, const Variant& v) { r.store->setText(r.id, F::Notes, v.toString()); });
        m.property(
            QStringLiteral("MacFileType"), automation::kNoDispId,
            [](R& r, const VariantList&) { return textGetter(r, F::MacFileType); },
            [](R& r, const VariantList&, const Variant& v) { r.store->setText(r.id, F::MacFileType, v.toString()); });
        m.property(
            QStringLiteral("AssetModificationDate"), automation::kNoDispId,
            [](R& r, const VariantList&) {
                const std::optional<double> date = r.store->assetModified(r.id);
                return date ? Variant::fromDate(*date) : Variant();
            },
            [](R& r, const VariantList&, const Variant& v) {
                r.store->setAssetModified(r.id, v.isEmpty() ? std::nullopt : std::optional<double>(v.toDate()));
            });
        const auto putStatus = [](R& r, const VariantList&, const Variant& v) {
            // Nothing arrives as a null object, or as an empty value from a caller that has no object.
            if (v.isEmpty() || (v.isObject() && !v.toObject())) {
                r.store->setStatus(r.id, std::nullopt);
                return;
            }
            auto* status = dynamic_cast<StatusValueObject*>(v.toObject().get());
            if (!status)
                throw Error(err::TypeMismatch, QStringLiteral("Type mismatch: Record.Status takes a StatusValue"));
            if (status->store != r.store)
                throw Error(err::InvalidProcedureCall,
                    QStringLiteral("The status value %1 belongs to another catalog").arg(status->id));
            r.store->setStatus(r.id, status->id);
        };
        m.property(
            QStringLiteral("Status"), automation::kNoDispId,
            [](R& r, const VariantList&) {
                const std::optional<qint64> id = r.store->status(r.id);
                return id ? Variant(DispatchPtr(std::make_shared<StatusValueObject>(r.store, *id))) : Variant();
            },
            putStatus, putStatus);
        m.property(QStringLiteral("Deleted"), automation::kNoDispId,
            [](R& r, const VariantList&) { return Variant(!r.store->isLive(r.id)); });
        return m;
    }();
    return t;
}

} // namespace velmora::host
