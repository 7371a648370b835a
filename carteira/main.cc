/*
 * Drops the program name and hands the other arguments to Executa, whose result becomes the exit
 * status.
 */
#include <string>
#include <vector>

#include "carteira/carteira.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return nuv::carteira::Executa(args);
}
