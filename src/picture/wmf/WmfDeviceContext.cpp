/*
 * Works on a metafile's records by their byte positions and follows which objects they select. The
 * stream functions find a parameter word from the end of the record before it, while fileFunction
 * reads the file's own bytes instead. SelectedObjects keeps indices of creating records rather
 * than objects, so it needs a reset before a play and then each record once, in order.
 */
#include "picture/wmf/WmfDeviceContext.h"

#include "picture/wmf/WmfRecords.h"

namespace picture::wmf {

namespace {

// Where parameter word `i` of record `index` lies in the stream: records follow each other
// there, after the headers.
qsizetype playedAt(const Metafile &file, size_t index, quint32 i)
{
    const qsizetype headers = (file.placeable ? 22 : 0) + 18;
    const qsizetype start = index > 0 ? qsizetype(file.records[index - 1].end) : headers;
    // Six bytes of size and function precede the parameters: without a placeable header, word 1 of
    // record 0 lies at 18 + 6 + 2 = 26.
    return start + 6 + 2 * qsizetype(i);
}

} // namespace

QByteArray withoutObjectColours(const Metafile &file)
{
    QByteArray stream = file.stream;
    for (size_t index = 0; index < file.records.size(); ++index) {
        const quint16 function = file.records[index].function;
        if (function != CreatePenIndirect && function != CreateBrushIndirect
            && function != FloodFill && function != ExtFloodFill)
            continue;
        const quint32 first = function == CreatePenIndirect ? 3 : 1; // flood fills as played
        const qsizetype at = playedAt(file, index, first);
        // Four bytes replace four, so the record ends stay valid for the rest of the loop; a
        // record too short for a colour is left alone.
        if (at + 4 <= qsizetype(file.records[index].end) && at + 4 <= stream.size())
            stream.replace(at, 4, QByteArray(4, '\0'));
    }
    return stream;
}

// Reads the word low byte first, so bytes 34 12 give 0x1234; a word beyond the record or the
// stream reads as 0.
quint16 playedWord(const Metafile &file, size_t index, quint32 i)
{
    const qsizetype at = playedAt(file, index, i);
    if (at + 2 > qsizetype(file.records[index].end) || at + 2 > file.stream.size())
        return 0;
    return quint16(uchar(file.stream[at]) | uchar(file.stream[at + 1]) << 8);
}

quint16 fileFunction(const Metafile &file, const Record &record)
{
    // The function word comes just before the first parameter; a source under 6 leaves no room for
    // a record's head, so the played function stands in.
    const qsizetype at = qsizetype(record.source) - 2;
    if (record.source < 6 || at + 2 > file.source.size())
        return record.function;
    return quint16(uchar(file.source[at]) | uchar(file.source[at + 1]) << 8);
}

void SelectedObjects::reset()
{
    m_table.clear();
    m_selected = {};
    m_saved.clear();
}

void SelectedObjects::follow(const Metafile &file, size_t index)
{
    const Record &record = file.records[index];
    switch (record.function) {
    case CreatePenIndirect:
    case CreateBrushIndirect:
    case CreateFontIndirect:
    case DibCreatePatternBrush:
    case CreateRegion:
    case CreatePalette: {
        // The first free slot, as Windows and libwmf both number them.
        size_t slot = 0;
        // With slots 0 to 2 taken and 1 deleted, the next object gets 1. Regions and palettes must
        // take slots too, or later numbers would shift.
        while (slot < m_table.size() && m_table[slot] >= 0)
            ++slot;
        if (slot == m_table.size())
            m_table.push_back(-1);
        m_table[slot] = int(index);
        break;
    }
    case DeleteObject:
        // Only the slot is freed: a selection made from it keeps its record index.
        if (const quint16 slot = file.uparam(record, 0); slot < m_table.size())
            m_table[slot] = -1;
        break;
    case SelectObject: {
        const quint16 slot = file.uparam(record, 0);
        if (slot >= m_table.size() || m_table[slot] < 0)
            break;
        const int created = m_table[slot];
        switch (file.records[size_t(created)].function) {
        case CreatePenIndirect:
            m_selected.pen = created;
            break;
        case CreateFontIndirect:
            m_selected.font = created;
            break;
        case CreateBrushIndirect:
        case DibCreatePatternBrush:
            m_selected.brush = created;
            break;
        default:
            break;
        }
        break;
    }
    case SetTextJustification:
        m_selected.breakCount = file.uparam(record, 0);
        m_selected.breakExtra = file.param(record, 1);
        break;
    case SaveDc:
        // The table is not saved, so objects created or deleted after this stay so when the
        // selection is restored.
        m_saved.push_back(m_selected);
        break;
    case RestoreDc:
        // The record checks have turned every restore into restores of one level.
        if (!m_saved.empty()) {
            m_selected = m_saved.back();
            m_saved.pop_back();
        }
        break;
    default:
        break;
    }
}

} // namespace picture::wmf
