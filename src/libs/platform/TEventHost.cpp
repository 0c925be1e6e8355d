#include "TEventHost.h"

TEventHost::~TEventHost() = default;
