/*
 * Copies tags between files through CopyFileTags and turns its result into an exit code, printing
 * any failure.
 */
#include "tools/TagCopy.h"

#include "engine/VOdorTagWriting.h"
#include "tools/CliCommon.h"

namespace lyra::cli {

int CopyTags(VOdor* engine, const std::string& in, const std::string& out, int format) {
  if (CopyFileTags(engine, in, out, format)) return 0;
  PrintError("cannot write the tags into " + out);
  return 1;
}

}  // namespace lyra::cli
