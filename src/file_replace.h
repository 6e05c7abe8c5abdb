// Replacing an existing regular file with the result (a conversion in
// place, or an output name that holds another file), so that the file
// comes back as it was in everything but its content, and a failure or an
// ending signal at any point leaves its old content whole.
//
// Two routes, chosen once per file by fileReplaceRouteChoose, as careful
// editors save a file:
// - Rename: the result goes to a new file in the same folder that carries
//   every attribute of the old one (owner, group, mode with set-ID bits,
//   extended attributes with ACLs and file capabilities, file flags, project
//   ID and extent-size hint), checked after carrying; once it is whole (and,
//   for the input converted in place, synced) it takes the name in one
//   exchange, and the file that left the name is then compared with the
//   file as read: if anyone wrote it or saved another file at the name, the
//   exchange is undone. At every moment the name holds the whole old file
//   or the whole new one. On Windows, ReplaceFileW, with the file moved in
//   checked to be this run's just before and just after.
// - Rewrite (POSIX; Windows refuses such files): where a new file cannot
//   carry all that (other hard links, an owner or attribute the runner
//   cannot give, a file reached through a symbolic link or bind-mounted),
//   or the file system cannot exchange two names, the file itself is
//   rewritten.
//   First a whole copy of the original is made and synced under no name,
//   and only then named NAME.sonvex-backup beside it; the file is
//   rewritten, cut to length and synced; then the backup goes. A failure or
//   ending signal in between restores the original from the backup; where
//   even that fails, the backup stays and a text names it; so does a
//   rewrite after which the name no longer leads to the file. While a
//   backup is there, no run replaces the file.
// Both routes lock the file (in place: since before the read; shared
// where only readers held it, see fileLockWait) and refuse a file that
// someone changed since it was read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "output_file.h"

// What is at the backup's name of the output's file: nothing; a backup
// this program made, left by a run that did not finish; or something it
// did not make, which no run may take for a backup. Where anything is
// there, output.backupShown names it.
enum class BackupFound { None, Ours, Link, NotFile, Foreign };
BackupFound fileReplaceBackupFound(Output& output);

// Opens and checks the existing file and chooses the route: Rename where a
// new file can take its place with nothing lost (the new file is made and
// carries everything already), Rewrite otherwise, Refused where the file
// may not or cannot be replaced (not writable, append-only or immutable,
// changed since it was read, no longer the file decided on, locked by
// another run past the wait).
// Where it refuses, `refusal` says why (Refused, Changed, Busy, Signalled).
OutputRoute fileReplaceRouteChoose(Output& output, OutputOutcome& refusal);

// Makes ready what the chosen route needs; for a rewrite, every check and
// the named backup, before the file is touched. Done with output.file.
OutputOutcome fileReplaceBegin(Output& output, uint64_t resultBytes, const EndingSignalsHeld& held);

// Completes the route (see the top of this file). Where it goes back, the
// name holds the old file again, or its backup is kept (output.backupShown)
// where even restoring failed: see fileReplaceAbandon.
OutputOutcome fileReplaceCommit(Output& output, EndingSignalsHeld& held);

// Goes back: the new file dropped, or the rewritten file restored;
// output.file is closed already. False where the old content could not be
// put back and stays in the backup that output.backupShown names.
bool fileReplaceAbandon(Output& output);

// The name of the backup of the file `name` in the same folder:
// NAME.sonvex-backup, so a person sees which file it belongs to. A name too
// long for that keeps its start and gets a checksum of the whole name.
std::string fileBackupName(const std::string& name);
