// Placeholder until downloads land.
#include "ui/uMain.h"

namespace nuv {

void TfrmMain::btnDownloadClick() {}

}  // namespace nuv
