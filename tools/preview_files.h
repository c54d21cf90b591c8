// The files around a preview: the sysop's door directory copied to a
// scratch folder (testkit::ScratchDir, so that the door can never change the
// sysop's BBS.DAT), the pictures written out, and ansilove run on them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace preview {

// The door directory's files that every preview needs: the control file,
// the credits file and the three screens.
const std::vector<std::string>& RequiredDoorFiles();
// The list of boards: copied when the door directory has one; otherwise the
// door creates its placeholder list in the scratch folder.
inline constexpr std::string_view kListFileName = "BBS.DAT";

// Copies the required files and BBS.DAT, when present, from doorDir into
// the folder under their usual names. A name is found as written first,
// then in any letter case, as the door finds its files. Throws PreviewError
// naming every required file that is missing.
void CopyDoorFiles(const std::string& doorDir, const std::string& into);

// Writes the bytes as the whole file; throws PreviewError when it cannot.
void WriteBytes(const std::string& path, std::string_view bytes);

// Draws the ANSI file as a PNG with ansilove (iCE colours on, so that a
// bright background shows bright, as the file writes it). ansilove runs as
// a child process, never through a shell. Throws PreviewError when it
// cannot start, ends with a failure or leaves no picture.
void RenderPng(const std::string& ansilove, const std::string& ansFile,
               const std::string& pngFile);

}  // namespace preview
