#pragma once
// For tests that run the framework's own discovery in-process: it reads
// /etc/hba.conf, which must be the test's own, never the machine's.

#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/Namespace.h"

// An empty /etc/hba.conf in place of the machine's for the object's
// lifetime: an overlay over /etc, inside the test process's private mount
// namespace, whose upper layer (in the private /var) holds the empty file.
class EmptyHbaConf {
 public:
  EmptyHbaConf() {
    if (!testsupport::HavePrivateVar()) {  // the layers live in the private /var
      why_ = "no private /var";
      return;
    }
    const std::string layers = "/var/own-etc";
    if (std::system(("rm -rf " + layers + " && mkdir -p " + layers + "/upper " + layers +
                     "/work && : > " + layers + "/upper/hba.conf")
                        .c_str()) != 0) {
      why_ = "cannot lay out " + layers;
      return;
    }
    const std::string options =
        "lowerdir=/etc,upperdir=" + layers + "/upper,workdir=" + layers + "/work";
    if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0) {
      why_ = std::string("overlay on /etc: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~EmptyHbaConf() {
    if (mounted_) umount2("/etc", MNT_DETACH);
  }
  EmptyHbaConf(const EmptyHbaConf&) = delete;
  EmptyHbaConf& operator=(const EmptyHbaConf&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  bool mounted_ = false;
  std::string why_;
};

// Fails the current test when the empty list cannot be laid over /etc.
#define REQUIRE_EMPTY_HBA_CONF(conf) ASSERT_TRUE((conf).mounted()) << (conf).why()
