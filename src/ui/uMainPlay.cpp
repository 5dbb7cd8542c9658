// Placeholder until playback lands.
#include "ui/uMain.h"

namespace nuv {

void TfrmMain::btnPlayClick() {}
void TfrmMain::MediaPlayerNotify() {}
void TfrmMain::TimerTimer() {}
void TfrmMain::progPlayMouseMove(int) {}
void TfrmMain::progPlayMouseLeave() {}
void TfrmMain::progPlayMouseDown(int) {}

}  // namespace nuv
