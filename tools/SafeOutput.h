#pragma once
// Output files of the commands: never the input itself, and never half written. The
// output goes to a temporary name in the target's folder and is renamed over the target
// only once complete, so a failed or refused run leaves the target as it was and no
// file behind.
#include <string>
#include <vector>

namespace lyra::cli {

// True when both names exist and are the same file (same device and inode, links
// resolved).
bool SameFile(const std::string& a, const std::string& b);

class SafeOutput {
 public:
  SafeOutput() = default;
  ~SafeOutput();  // removes the temporary file unless Commit succeeded
  SafeOutput(const SafeOutput&) = delete;
  SafeOutput& operator=(const SafeOutput&) = delete;

  // Refuses a target that is one of `inputs` (printing the text); else picks where to
  // write: a new temporary file beside a regular or missing target, the target itself
  // for "-" (standard output) and for an existing non-regular file (a device or pipe).
  bool Prepare(const std::string& target, const std::vector<std::string>& inputs);
  const std::string& WritePath() const { return writePath_; }
  // Moves the complete file into place; prints the reason when it cannot.
  bool Commit();

 private:
  std::string target_, writePath_;
  bool temporary_ = false;
};

}  // namespace lyra::cli
