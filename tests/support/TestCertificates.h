// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "tools/FeedServer.h"

#include <memory>
#include <string>

// Certificates made afresh for a test run, as PEM files: a certificate authority of the test's own,
// and two server certificates it signed with one key, valid from an hour ago for a day.
struct TestCertificates {
    std::string authority;   // the CA to trust
    std::string privateKey;  // the key of both server certificates
    std::string loopback;    // for 127.0.0.1 and localhost
    std::string otherName;   // for elsewhere.example only

    // Writes the files into `folder`, which must exist. Throws std::runtime_error when it cannot.
    static TestCertificates makeIn(const std::string& folder);
};

// The sample feed server over https, presenting the certificate for 127.0.0.1; started.
std::unique_ptr<nuv::tools::FeedServer> startSecureFeedServer(const TestCertificates& certificates);
