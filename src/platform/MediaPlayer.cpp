// Placeholder until playback lands.
#include "platform/MediaPlayer.h"

#include "core/Error.h"

namespace nuv {

struct MediaPlayer::Impl {
    QString fileName;
};

MediaPlayer::MediaPlayer(const QString&, QWidget* parent) : QWidget(parent), impl_(std::make_unique<Impl>()) {}
MediaPlayer::~MediaPlayer() = default;
MediaMode MediaPlayer::Mode() const { return mpNotReady; }
QString MediaPlayer::FileName() const { return impl_->fileName; }
void MediaPlayer::SetFileName(const QString& url) { impl_->fileName = url; }
void MediaPlayer::Open() { throw Error("not available"); }
void MediaPlayer::Close() {}
void MediaPlayer::Play() { throw Error("not open"); }
void MediaPlayer::Pause() { throw Error("not open"); }
void MediaPlayer::Stop() { throw Error("not open"); }
int MediaPlayer::Length() const { throw Error("not open"); }
void MediaPlayer::SetPosition(int) { throw Error("not open"); }
int MediaPlayer::Position() const { return 0; }
void MediaPlayer::SetNotify(bool) {}

}  // namespace nuv
