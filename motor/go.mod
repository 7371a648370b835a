module nuv-zevodo/motor

go 1.22.11

require github.com/cometbft/cometbft v0.38.26 // indirect
