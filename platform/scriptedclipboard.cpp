/*
 * Keeps a clipboard in memory as a picture, a set of formats and the number of its holder. Writes
 * replace all three together, so they stay in step. Calls through the Clipboard interface fail
 * while it is unavailable; takeOver() and the held accessors do not check.
 */
#include "scriptedclipboard.h"

#include "automation/error.h"

#include <QBuffer>

namespace velmora::platform {

namespace {

constexpr quint64 kThisProgram = 1;

} // namespace

void ScriptedClipboard::checkAvailable() const
{
    if (m_unavailable)
        throw automation::Error(CannotOpenClipboard, QStringLiteral("Can't open Clipboard: another program holds it"));
}

QImage ScriptedClipboard::bitmap() const
{
    // Counted before the check, so a failed attempt counts too; the write methods do the same.
    ++m_reads;
    checkAvailable();
    return m_picture;
}

void ScriptedClipboard::setBitmap(const QImage& picture)
{
    ++m_writes;
    checkAvailable();
    m_picture = picture;
    m_contents = {};
    m_holder = kThisProgram;
}

void ScriptedClipboard::clear()
{
    ++m_writes;
    checkAvailable();
    m_picture = QImage();
    m_contents = {};
    m_holder = 0;
}

bool ScriptedClipboard::ownsContents() const
{
    checkAvailable();
    return m_holder == kThisProgram;
}

quint64 ScriptedClipboard::holder() const
{
    checkAvailable();
    return m_holder;
}

ClipboardContents ScriptedClipboard::contents() const
{
    checkAvailable();
    // A picture set by setBitmap() has no stored formats, so its PNG form is made on demand.
    if (!m_contents.isEmpty() || m_picture.isNull())
        return m_contents;
    ClipboardContents out;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    m_picture.save(&buffer, "PNG");
    out.formats.append({ QStringLiteral("image/png"), png });
    return out;
}

void ScriptedClipboard::restore(const ClipboardContents& contents)
{
    ++m_writes;
    checkAvailable();
    m_contents = contents;
    m_picture = QImage::fromData(contents.data(QStringLiteral("image/png")), "PNG");
    m_holder = contents.isEmpty() ? 0 : kThisProgram;
}

void ScriptedClipboard::takeOver(const ClipboardContents& contents)
{
    m_contents = contents;
    m_picture = QImage::fromData(contents.data(QStringLiteral("image/png")), "PNG");
    // A new number for each takeover (2, then 3) shows a change of holder even between two other
    // programs.
    m_holder = m_nextProgram++;
}

} // namespace velmora::platform
