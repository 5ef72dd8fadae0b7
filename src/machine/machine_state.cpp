// The one instance of the machine record, at power-on until the first machine start.
#include "machine/machine_state.h"

constinit MachineState machine_state{};
