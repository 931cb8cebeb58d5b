#pragma once
// The rclone drive is shared with the sandbox program; tests keep including it from here.
#include "fake_peers/rclone_webdav_server.h"
