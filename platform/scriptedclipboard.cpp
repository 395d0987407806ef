/*
 * Keeps the clipboard as one picture in memory. Reads and writes are counted before the
 * availability check throws, so failed attempts count too and leave the picture unchanged.
 */
#include "scriptedclipboard.h"

#include "automation/error.h"

namespace velmora::platform {

void ScriptedClipboard::checkAvailable() const
{
    if (m_unavailable)
        throw automation::Error(CannotOpenClipboard, QStringLiteral("Can't open Clipboard: another program holds it"));
}

QImage ScriptedClipboard::bitmap() const
{
    ++m_reads;
    checkAvailable();
    return m_picture;
}

void ScriptedClipboard::setBitmap(const QImage& picture)
{
    ++m_writes;
    checkAvailable();
    m_picture = picture;
}

void ScriptedClipboard::clear()
{
    ++m_writes;
    checkAvailable();
    m_picture = QImage();
}

} // namespace velmora::platform
