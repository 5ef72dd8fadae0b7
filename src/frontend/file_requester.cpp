#include "frontend/file_requester.h"

// The requester screen is not there yet: every request counts as cancelled.
int fs_request_file(int /*type*/, int /*drive*/) { return 0; }
