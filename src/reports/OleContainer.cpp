// libgsf pulls in GLib, whose headers use names that Qt's keywords would spoil, so this file
// includes nothing of Qt beyond QByteArray and includes libgsf first.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "OleContainer.h"

#include "OrbalinErrors.h"

namespace orbalin {

QByteArray WrapInCompoundFile(const QByteArray& stream, const char* streamName) {
    static const bool initialised = [] {
        gsf_init();
        return true;
    }();
    (void)initialised;

    GsfOutput* memory = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(memory);
    GsfOutput* child = gsf_outfile_new_child(ole, streamName, FALSE);
    bool ok = child != nullptr;
    if (ok) {
        ok = gsf_output_write(child, static_cast<size_t>(stream.size()),
                              reinterpret_cast<const guint8*>(stream.constData()));
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
    g_object_unref(ole);

    QByteArray out;
    if (ok) {
        const guint8* bytes = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
        out = QByteArray(reinterpret_cast<const char*>(bytes),
                         static_cast<qsizetype>(gsf_output_size(memory)));
    }
    g_object_unref(memory); // closed with the compound file
    if (!ok)
        throw EOrbalinError(QStringLiteral("The workbook's compound file could not be built."));
    return out;
}

} // namespace orbalin
