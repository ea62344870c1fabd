#pragma once
// What every encoder shares: its file, its error text and the sticky failure.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "encoders/EncoderErrorTables.h"
#include "encoders/EncoderFile.h"
#include "encoders/WAudioEncoder.h"

namespace lyra {

class EncoderBase : public WAudioEncoder {
 public:
  const char* ErrorText() const override { return text_.c_str(); }

 protected:
  explicit EncoderBase(const char* name) : name_(name) { SetError(kEncErrNone); }
  const char* Name() const override { return name_; }

  // Creates the file; false (with the text) when it cannot.
  bool CreateFile(const std::string& path) {
    path_ = path;
    if (file_.Create(path)) return true;
    SetError(kEncErrCreate);
    return false;
  }
  bool Fail(int code) {
    SetError(code);
    failed_ = true;
    return false;
  }
  // The codec could not be set up after the file was made: the file (empty or a bare
  // header) is not left behind under the user's name. Special files stay.
  int OpenFailed(int code) {
    Fail(code);
    file_.Close();
    struct stat st;
    if (!path_.empty() && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path_.c_str());
    return kEncoderCodecFailed;
  }
  // A failed write or close: the text carries the system's reason.
  bool FailWrite() {
    failed_ = true;
    text_ = std::string(name_) + ": " + kEncoderErrorTexts[kEncErrWrite];
    const std::string reason = file_.Reason();
    text_ += reason.empty() ? "." : ": " + reason + ".";
    return false;
  }
  bool Write(const void* data, size_t bytes) { return file_.Write(data, bytes) || FailWrite(); }
  // Closes the file, reporting its failure unless an earlier one stands.
  bool CloseFile() {
    const bool ok = file_.Close();
    if (failed_) return false;
    return ok || FailWrite();
  }

  EncoderFile file_;
  bool failed_ = false;
  std::string path_;

 private:
  void SetError(int code) { text_ = std::string(name_) + ": " + kEncoderErrorTexts[code]; }

  const char* name_;
  std::string text_;
};

}  // namespace lyra
