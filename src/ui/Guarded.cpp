/*
 * Runs a handler and catches whatever it throws: a std::exception shows its what() text read as
 * UTF-8, anything else an empty message.
 */
#include "ui/Guarded.h"

#include "platform/Dialogs.h"

#include <exception>

namespace nuv {

void RunGuarded(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        Dialogs::ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        Dialogs::ShowException(QString());
    }
}

}  // namespace nuv
