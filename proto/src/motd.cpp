#include "tesk/proto/motd.hpp"
