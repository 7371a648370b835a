/*
 * Passes the process arguments to Principal and returns its result.
 */
#include "lancador/lancador.h"

int main(int argc, char** argv) { return nuv::lancador::Principal(argc, argv); }
