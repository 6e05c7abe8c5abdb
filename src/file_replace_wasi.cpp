// Replacing an existing file in the WASI sandbox: one user, no attributes,
// links or locks to keep, so the new-file route serves (a temporary renamed
// over the file, in output_file_wasi.cpp). In place is refused: without
// locks, another run could not be kept from the file between the read and
// the rename.
#include "file_replace.h"

#include <unistd.h>

BackupFound fileReplaceBackupFound(Output&)
{
    return BackupFound::None;
}

OutputRoute fileReplaceRouteChoose(Output& output, OutputOutcome& refusal)
{
    refusal = OutputOutcome::Refused;
    return output.target == OutputTarget::OtherFile ? OutputRoute::NewFile : OutputRoute::Refused;
}

// Never called here: the routes above are the new-file route or none, and
// only the Rename and Rewrite routes come this way.
OutputOutcome fileReplaceBegin(Output&, uint64_t, const EndingSignalsHeld&)
{
    return OutputOutcome::Refused;
}

OutputOutcome fileReplaceCommit(Output&, EndingSignalsHeld&)
{
    return OutputOutcome::Refused;
}

bool fileReplaceAbandon(Output&)
{
    return true;
}
