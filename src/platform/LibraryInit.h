// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

namespace nuv {

// Sets up libcurl and libxml2 for the whole process. Neither library may do this while another
// thread uses it, so it is called on the main thread before any worker starts; later calls do
// nothing.
void initLibraries();

}  // namespace nuv
