// Placeholder until playback lands.
#include "platform/Taskbar.h"

namespace nuv {

std::unique_ptr<Taskbar> Taskbar::Create(const QString&) { return nullptr; }
Taskbar::Taskbar(QString appUri) : appUri_(std::move(appUri)) {}
void Taskbar::SetProgressValue(quint64, quint64) {}

}  // namespace nuv
