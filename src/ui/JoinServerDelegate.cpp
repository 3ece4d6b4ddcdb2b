// JoinServerDelegate is a callback type; nothing to define beyond its header.
#include "ui/JoinServerDelegate.h"
