// Package main is the Go half of the engine adapter. It is built as a C
// archive and linked into the node executable. It holds no rule of the ledger
// or of the launcher: it hands every application call of the engine, as the
// engine's protobuf bytes, to the C++ side, and exposes the engine operations
// the launcher needs as C functions. Messages and decisions live in C++.
package main

/*
#include <stdint.h>
#include <stdlib.h>

// Implemented by the C++ side of the adapter. Returns 0 with the encoded
// response in *resposta, or non-zero with an error text in *resposta.
// *resposta is allocated with malloc and freed here.
extern int nuv_motor_chamada(int metodo, uint8_t* pedido, size_t n, uint8_t** resposta, size_t* m);

// Implemented by the C++ side: a call on the consensus path failed, so the
// engine stops making blocks. imediato is set when the engine is about to end
// the process itself (block sync panics on a failed block in its own
// goroutine, where nothing can recover it).
extern void nuv_motor_falha(int metodo, char* texto, int imediato);
*/
import "C"

import (
	"bytes"
	"context"
	"encoding/base64"
	"encoding/hex"
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"runtime/debug"
	"strings"
	"sync"
	"time"
	"unsafe"

	abci "github.com/cometbft/cometbft/abci/types"
	cfg "github.com/cometbft/cometbft/config"
	"github.com/cometbft/cometbft/crypto/ed25519"
	cmtjson "github.com/cometbft/cometbft/libs/json"
	cmtflags "github.com/cometbft/cometbft/libs/cli/flags"
	"github.com/cometbft/cometbft/libs/log"
	"github.com/cometbft/cometbft/node"
	"github.com/cometbft/cometbft/p2p"
	"github.com/cometbft/cometbft/privval"
	"github.com/cometbft/cometbft/proxy"
	"github.com/cometbft/cometbft/types"
	cmttime "github.com/cometbft/cometbft/types/time"
	"github.com/spf13/viper"
)

func main() {}

// ---------------------------------------------------------------------------
// Handles: Go objects that C++ holds by number.

var (
	handlesMu sync.Mutex
	handles   = map[uint64]any{}
	proximo   uint64
)

func guarda(v any) C.uint64_t {
	handlesMu.Lock()
	defer handlesMu.Unlock()
	proximo++
	handles[proximo] = v
	return C.uint64_t(proximo)
}

func pega[T any](h C.uint64_t) T {
	handlesMu.Lock()
	defer handlesMu.Unlock()
	return handles[uint64(h)].(T)
}

//export nuvmotor_libera
func nuvmotor_libera(h C.uint64_t) {
	handlesMu.Lock()
	defer handlesMu.Unlock()
	delete(handles, uint64(h))
}

// erroC returns an error's text for C (nil for none); the caller frees it.
func erroC(err error) *C.char {
	if err == nil {
		return nil
	}
	return C.CString(err.Error())
}

func bytesGo(p unsafe.Pointer, n C.size_t) []byte {
	if n == 0 {
		return nil
	}
	return C.GoBytes(p, C.int(n))
}

// semPanico turns an engine panic into an error: several engine helpers
// panic on file-system failures instead of returning them.
func semPanico(f func()) (err error) {
	defer func() {
		if r := recover(); r != nil {
			err = fmt.Errorf("%v", r)
		}
	}()
	f()
	return nil
}

// panicoComoErro runs f and reports whether it ended in a panic, whose text
// becomes the error: the engine refuses inconsistent stores at start-up by
// panicking, and a Go panic must never unwind into C++.
func panicoComoErro(f func() error, panico *C.int) (err error) {
	defer func() {
		if r := recover(); r != nil {
			*panico = 1
			err = fmt.Errorf("%v", r)
		}
	}()
	*panico = 0
	return f()
}

// ---------------------------------------------------------------------------
// Configuration.

//export nuvmotor_config_padrao
func nuvmotor_config_padrao(raiz *C.char) C.uint64_t {
	c := cfg.DefaultConfig()
	c.SetRoot(C.GoString(raiz))
	return guarda(c)
}

//export nuvmotor_config_raiz
func nuvmotor_config_raiz(h C.uint64_t, raiz *C.char) {
	pega[*cfg.Config](h).SetRoot(C.GoString(raiz))
}

//export nuvmotor_garante_raiz
func nuvmotor_garante_raiz(raiz *C.char) *C.char {
	return erroC(semPanico(func() { cfg.EnsureRoot(C.GoString(raiz)) }))
}

// sobrepoe lays the settings held by v over the configuration, the way the
// engine's own command line does: keys that v does not hold keep their value.
func sobrepoe(c *cfg.Config, v *viper.Viper) error {
	return v.Unmarshal(c)
}

// nuvmotor_config_le_toml parses TOML text (etapa 1 on failure) and lays its
// values over the configuration (etapa 2 on failure).
//
//export nuvmotor_config_le_toml
func nuvmotor_config_le_toml(h C.uint64_t, texto unsafe.Pointer, n C.size_t, etapa *C.int) *C.char {
	v := viper.New()
	v.SetConfigType("toml")
	if err := v.ReadConfig(bytes.NewReader(bytesGo(texto, n))); err != nil {
		*etapa = 1
		return erroC(err)
	}
	if err := sobrepoe(pega[*cfg.Config](h), v); err != nil {
		*etapa = 2
		return erroC(err)
	}
	return nil
}

// nuvmotor_config_define lays settings given as a JSON object of TOML keys
// (sections as nested objects, durations as texts such as "10s").
//
//export nuvmotor_config_define
func nuvmotor_config_define(h C.uint64_t, texto *C.char) *C.char {
	var m map[string]any
	if err := json.Unmarshal([]byte(C.GoString(texto)), &m); err != nil {
		return erroC(err)
	}
	v := viper.New()
	if err := v.MergeConfigMap(m); err != nil {
		return erroC(err)
	}
	return erroC(sobrepoe(pega[*cfg.Config](h), v))
}

//export nuvmotor_config_valida
func nuvmotor_config_valida(h C.uint64_t) *C.char {
	return erroC(pega[*cfg.Config](h).ValidateBasic())
}

//export nuvmotor_config_escreve
func nuvmotor_config_escreve(h C.uint64_t, caminho *C.char) {
	cfg.WriteConfigFile(C.GoString(caminho), pega[*cfg.Config](h))
}

// nuvmotor_config_info gives the settings the launcher reads back, with the
// file paths resolved against the root.
//
//export nuvmotor_config_info
func nuvmotor_config_info(h C.uint64_t) *C.char {
	c := pega[*cfg.Config](h)
	b, _ := json.Marshal(map[string]string{
		"root_dir":                  c.RootDir,
		"moniker":                   c.Moniker,
		"log_level":                 c.LogLevel,
		"genesis_file":              c.GenesisFile(),
		"priv_validator_key_file":   c.PrivValidatorKeyFile(),
		"priv_validator_state_file": c.PrivValidatorStateFile(),
		"node_key_file":             c.NodeKeyFile(),
		"rpc_laddr":                 c.RPC.ListenAddress,
		"p2p_laddr":                 c.P2P.ListenAddress,
	})
	return C.CString(string(b))
}

// ---------------------------------------------------------------------------
// Keys.

type chavePublica struct {
	Endereco string `json:"endereco"` // consensus address, upper-case hex as the engine writes it
	Chave    string `json:"chave"`    // standard padded base64
	Tipo     string `json:"tipo"`
}

func descreveChave(pv *privval.FilePV) *C.char {
	pk := pv.Key.PubKey
	b, _ := json.Marshal(chavePublica{
		Endereco: pk.Address().String(),
		Chave:    base64.StdEncoding.EncodeToString(pk.Bytes()),
		Tipo:     pk.Type(),
	})
	return C.CString(string(b))
}

//export nuvmotor_privval_gera
func nuvmotor_privval_gera(chave, estado *C.char, info **C.char) *C.char {
	var pv *privval.FilePV
	err := semPanico(func() {
		pv = privval.GenFilePV(C.GoString(chave), C.GoString(estado))
		pv.Save()
	})
	if err != nil {
		return erroC(err)
	}
	*info = descreveChave(pv)
	return nil
}

// nuvmotor_privval_carrega loads the validator key and signing state; the
// engine ends the process with its own message when either is unreadable.
//
//export nuvmotor_privval_carrega
func nuvmotor_privval_carrega(chave, estado *C.char, info **C.char) C.uint64_t {
	pv := privval.LoadFilePV(C.GoString(chave), C.GoString(estado))
	*info = descreveChave(pv)
	return guarda(pv)
}

// nuvmotor_chave_no loads the node key, generating it first when gerar is set
// and the file is missing. Gives the node id.
//
//export nuvmotor_chave_no
func nuvmotor_chave_no(caminho *C.char, gerar C.int, id **C.char, h *C.uint64_t) *C.char {
	var nk *p2p.NodeKey
	var err error
	if gerar != 0 {
		nk, err = p2p.LoadOrGenNodeKey(C.GoString(caminho))
	} else {
		nk, err = p2p.LoadNodeKey(C.GoString(caminho))
	}
	if err != nil {
		return erroC(err)
	}
	*id = C.CString(string(nk.ID()))
	*h = guarda(nk)
	return nil
}

// ---------------------------------------------------------------------------
// Genesis documents, described to C++ as plain JSON.

type instante struct {
	S  int64 `json:"s"`
	NS int32 `json:"ns"`
}

type validadorGenese struct {
	Endereco string `json:"endereco,omitempty"`
	Tipo     string `json:"tipo,omitempty"`
	Chave    string `json:"chave"` // standard padded base64 of the public key
	Poder    int64  `json:"poder"`
	Nome     string `json:"nome"`
}

type descricaoGenese struct {
	Tempo                instante          `json:"tempo"`
	ChainID              string            `json:"chain_id"`
	AlturaInicial        int64             `json:"altura_inicial"`
	BlocoMaxBytes        int64             `json:"bloco_max_bytes"`
	BlocoMaxGas          int64             `json:"bloco_max_gas"`
	EvidenciaIdadeBlocos int64             `json:"evidencia_idade_blocos"`
	EvidenciaIdadeNanos  int64             `json:"evidencia_idade_nanos"`
	EvidenciaMaxBytes    int64             `json:"evidencia_max_bytes"`
	TiposChave           []string          `json:"tipos_chave"`
	VersaoApp            uint64            `json:"versao_app"`
	AlturaExtensaoVotos  int64             `json:"altura_extensao_votos"`
	Validadores          []validadorGenese `json:"validadores"`
	AppHash              string            `json:"app_hash"` // hex
	AppState             json.RawMessage   `json:"app_state,omitempty"`
	// The application state as the document holds it, byte for byte (base64
	// in this description), when a document is described back to C++.
	AppStateBruto []byte `json:"app_state_bruto,omitempty"`
}

func documentoDe(d *descricaoGenese) (*types.GenesisDoc, error) {
	params := types.DefaultConsensusParams()
	params.Block.MaxBytes = d.BlocoMaxBytes
	params.Block.MaxGas = d.BlocoMaxGas
	params.Evidence.MaxAgeNumBlocks = d.EvidenciaIdadeBlocos
	params.Evidence.MaxAgeDuration = time.Duration(d.EvidenciaIdadeNanos)
	params.Evidence.MaxBytes = d.EvidenciaMaxBytes
	params.Validator.PubKeyTypes = d.TiposChave
	params.Version.App = d.VersaoApp
	params.ABCI.VoteExtensionsEnableHeight = d.AlturaExtensaoVotos
	appHash, err := hex.DecodeString(d.AppHash)
	if err != nil {
		return nil, err
	}
	doc := &types.GenesisDoc{
		GenesisTime:     time.Unix(d.Tempo.S, int64(d.Tempo.NS)).UTC(),
		ChainID:         d.ChainID,
		InitialHeight:   d.AlturaInicial,
		ConsensusParams: params,
		AppHash:         appHash,
		AppState:        d.AppState,
	}
	for _, v := range d.Validadores {
		raw, err := base64.StdEncoding.DecodeString(v.Chave)
		if err != nil {
			return nil, err
		}
		if len(raw) != ed25519.PubKeySize {
			return nil, errors.New("chave de validador ed25519 com tamanho errado")
		}
		pk := ed25519.PubKey(raw)
		doc.Validators = append(doc.Validators, types.GenesisValidator{
			Address: pk.Address(), PubKey: pk, Power: v.Poder, Name: v.Nome,
		})
	}
	return doc, nil
}

func descricaoDe(doc *types.GenesisDoc) *descricaoGenese {
	d := &descricaoGenese{
		Tempo:         instante{S: doc.GenesisTime.Unix(), NS: int32(doc.GenesisTime.Nanosecond())},
		ChainID:       doc.ChainID,
		AlturaInicial: doc.InitialHeight,
		AppHash:       hex.EncodeToString(doc.AppHash),
		AppStateBruto: doc.AppState,
		Validadores:   []validadorGenese{},
	}
	if p := doc.ConsensusParams; p != nil {
		d.BlocoMaxBytes = p.Block.MaxBytes
		d.BlocoMaxGas = p.Block.MaxGas
		d.EvidenciaIdadeBlocos = p.Evidence.MaxAgeNumBlocks
		d.EvidenciaIdadeNanos = int64(p.Evidence.MaxAgeDuration)
		d.EvidenciaMaxBytes = p.Evidence.MaxBytes
		d.TiposChave = p.Validator.PubKeyTypes
		d.VersaoApp = p.Version.App
		d.AlturaExtensaoVotos = p.ABCI.VoteExtensionsEnableHeight
	}
	for _, v := range doc.Validators {
		d.Validadores = append(d.Validadores, validadorGenese{
			Endereco: v.Address.String(),
			Tipo:     v.PubKey.Type(),
			Chave:    base64.StdEncoding.EncodeToString(v.PubKey.Bytes()),
			Poder:    v.Power,
			Nome:     v.Name,
		})
	}
	return d
}

// nuvmotor_genese_nova builds a genesis document from its description and
// validates-and-completes it with the engine.
//
//export nuvmotor_genese_nova
func nuvmotor_genese_nova(texto *C.char, h *C.uint64_t) *C.char {
	var d descricaoGenese
	if err := json.Unmarshal([]byte(C.GoString(texto)), &d); err != nil {
		return erroC(err)
	}
	doc, err := documentoDe(&d)
	if err != nil {
		return erroC(err)
	}
	if err := doc.ValidateAndComplete(); err != nil {
		return erroC(err)
	}
	*h = guarda(doc)
	return nil
}

// nuvmotor_genese_le parses a genesis document with the engine's reader,
// which validates and completes it.
//
//export nuvmotor_genese_le
func nuvmotor_genese_le(texto unsafe.Pointer, n C.size_t, h *C.uint64_t) *C.char {
	doc, err := types.GenesisDocFromJSON(bytesGo(texto, n))
	if err != nil {
		return erroC(err)
	}
	*h = guarda(doc)
	return nil
}

//export nuvmotor_genese_descreve
func nuvmotor_genese_descreve(h C.uint64_t) *C.char {
	b, _ := json.Marshal(descricaoDe(pega[*types.GenesisDoc](h)))
	return C.CString(string(b))
}

// nuvmotor_genese_json gives the document in the engine's JSON form indented
// by two spaces, as the genesis file holds it.
//
//export nuvmotor_genese_json
func nuvmotor_genese_json(h C.uint64_t, saida **C.char) *C.char {
	b, err := cmtjson.MarshalIndent(pega[*types.GenesisDoc](h), "", "  ")
	if err != nil {
		return erroC(err)
	}
	*saida = C.CString(string(b))
	return nil
}

//export nuvmotor_genese_salva
func nuvmotor_genese_salva(h C.uint64_t, caminho *C.char) *C.char {
	return erroC(pega[*types.GenesisDoc](h).SaveAs(C.GoString(caminho)))
}

// ---------------------------------------------------------------------------
// Time, logger and node.

//export nuvmotor_agora
func nuvmotor_agora(s *C.int64_t, ns *C.int32_t) {
	t := cmttime.Now()
	*s = C.int64_t(t.Unix())
	*ns = C.int32_t(t.Nanosecond())
}

//export nuvmotor_logger
func nuvmotor_logger(nivel *C.char, h *C.uint64_t) *C.char {
	base := log.NewTMLogger(log.NewSyncWriter(os.Stdout))
	l, err := cmtflags.ParseLogLevel(C.GoString(nivel), base, "info")
	if err != nil {
		return erroC(err)
	}
	*h = guarda(l)
	return nil
}

//export nuvmotor_no_cria
func nuvmotor_no_cria(hcfg, hpv, hchave, hlog C.uint64_t, h *C.uint64_t, panico *C.int) *C.char {
	c := pega[*cfg.Config](hcfg)
	var n *node.Node
	err := panicoComoErro(func() (err error) {
		n, err = node.NewNodeWithContext(context.Background(), c,
			pega[*privval.FilePV](hpv),
			pega[*p2p.NodeKey](hchave),
			proxy.NewLocalClientCreator(&aplicacao{}),
			node.DefaultGenesisDocProviderFunc(c),
			cfg.DefaultDBProvider,
			node.DefaultMetricsProvider(c.Instrumentation),
			pega[log.Logger](hlog),
		)
		return err
	}, panico)
	if err != nil {
		return erroC(err)
	}
	*h = guarda(n)
	return nil
}

//export nuvmotor_no_inicia
func nuvmotor_no_inicia(h C.uint64_t, panico *C.int) *C.char {
	return erroC(panicoComoErro(pega[*node.Node](h).Start, panico))
}

//export nuvmotor_no_para
func nuvmotor_no_para(h C.uint64_t) *C.char {
	var panico C.int
	return erroC(panicoComoErro(pega[*node.Node](h).Stop, &panico))
}

//export nuvmotor_no_espera
func nuvmotor_no_espera(h C.uint64_t) {
	pega[*node.Node](h).Wait()
}

// ---------------------------------------------------------------------------
// The application: every call goes to C++ as protobuf bytes.

const (
	metodoInfo = iota + 1
	metodoQuery
	metodoCheckTx
	metodoInitChain
	metodoPrepareProposal
	metodoProcessProposal
	metodoFinalizeBlock
	metodoExtendVote
	metodoVerifyVoteExtension
	metodoCommit
	metodoListSnapshots
	metodoOfferSnapshot
	metodoLoadSnapshotChunk
	metodoApplySnapshotChunk
)

type mensagem interface {
	Marshal() ([]byte, error)
}

type resposta interface {
	Unmarshal([]byte) error
}

func chama(metodo int, pedido mensagem, r resposta) error {
	b, err := pedido.Marshal()
	if err != nil {
		return err
	}
	var p *C.uint8_t
	if len(b) > 0 {
		p = (*C.uint8_t)(C.CBytes(b))
		defer C.free(unsafe.Pointer(p))
	}
	var saida *C.uint8_t
	var m C.size_t
	falhou := C.nuv_motor_chamada(C.int(metodo), p, C.size_t(len(b)), &saida, &m)
	var dados []byte
	if saida != nil {
		dados = C.GoBytes(unsafe.Pointer(saida), C.int(m))
		C.free(unsafe.Pointer(saida))
	}
	if falhou != 0 {
		return errors.New(string(dados))
	}
	return r.Unmarshal(dados)
}

// noConsenso reports a failed call on the consensus path to the C++ side,
// which stops the node: after it the engine makes no more blocks.
func noConsenso(metodo int, err error) error {
	if err != nil {
		imediato := 0
		if strings.Contains(string(debug.Stack()), "blocksync.(*Reactor).poolRoutine") {
			imediato = 1
		}
		t := C.CString(err.Error())
		C.nuv_motor_falha(C.int(metodo), t, C.int(imediato))
		C.free(unsafe.Pointer(t))
	}
	return err
}

type aplicacao struct{}

var _ abci.Application = (*aplicacao)(nil)

func (aplicacao) Info(_ context.Context, q *abci.RequestInfo) (*abci.ResponseInfo, error) {
	r := &abci.ResponseInfo{}
	return r, chama(metodoInfo, q, r)
}

func (aplicacao) Query(_ context.Context, q *abci.RequestQuery) (*abci.ResponseQuery, error) {
	r := &abci.ResponseQuery{}
	return r, chama(metodoQuery, q, r)
}

func (aplicacao) CheckTx(_ context.Context, q *abci.RequestCheckTx) (*abci.ResponseCheckTx, error) {
	r := &abci.ResponseCheckTx{}
	return r, chama(metodoCheckTx, q, r)
}

func (aplicacao) InitChain(_ context.Context, q *abci.RequestInitChain) (*abci.ResponseInitChain, error) {
	r := &abci.ResponseInitChain{}
	return r, chama(metodoInitChain, q, r)
}

func (aplicacao) PrepareProposal(_ context.Context, q *abci.RequestPrepareProposal) (*abci.ResponsePrepareProposal, error) {
	r := &abci.ResponsePrepareProposal{}
	return r, chama(metodoPrepareProposal, q, r)
}

func (aplicacao) ProcessProposal(_ context.Context, q *abci.RequestProcessProposal) (*abci.ResponseProcessProposal, error) {
	r := &abci.ResponseProcessProposal{}
	return r, noConsenso(metodoProcessProposal, chama(metodoProcessProposal, q, r))
}

func (aplicacao) FinalizeBlock(_ context.Context, q *abci.RequestFinalizeBlock) (*abci.ResponseFinalizeBlock, error) {
	r := &abci.ResponseFinalizeBlock{}
	return r, noConsenso(metodoFinalizeBlock, chama(metodoFinalizeBlock, q, r))
}

func (aplicacao) ExtendVote(_ context.Context, q *abci.RequestExtendVote) (*abci.ResponseExtendVote, error) {
	r := &abci.ResponseExtendVote{}
	return r, chama(metodoExtendVote, q, r)
}

func (aplicacao) VerifyVoteExtension(_ context.Context, q *abci.RequestVerifyVoteExtension) (*abci.ResponseVerifyVoteExtension, error) {
	r := &abci.ResponseVerifyVoteExtension{}
	return r, chama(metodoVerifyVoteExtension, q, r)
}

func (aplicacao) Commit(_ context.Context, q *abci.RequestCommit) (*abci.ResponseCommit, error) {
	r := &abci.ResponseCommit{}
	return r, noConsenso(metodoCommit, chama(metodoCommit, q, r))
}

func (aplicacao) ListSnapshots(_ context.Context, q *abci.RequestListSnapshots) (*abci.ResponseListSnapshots, error) {
	r := &abci.ResponseListSnapshots{}
	return r, chama(metodoListSnapshots, q, r)
}

func (aplicacao) OfferSnapshot(_ context.Context, q *abci.RequestOfferSnapshot) (*abci.ResponseOfferSnapshot, error) {
	r := &abci.ResponseOfferSnapshot{}
	return r, chama(metodoOfferSnapshot, q, r)
}

func (aplicacao) LoadSnapshotChunk(_ context.Context, q *abci.RequestLoadSnapshotChunk) (*abci.ResponseLoadSnapshotChunk, error) {
	r := &abci.ResponseLoadSnapshotChunk{}
	return r, chama(metodoLoadSnapshotChunk, q, r)
}

func (aplicacao) ApplySnapshotChunk(_ context.Context, q *abci.RequestApplySnapshotChunk) (*abci.ResponseApplySnapshotChunk, error) {
	r := &abci.ResponseApplySnapshotChunk{}
	return r, chama(metodoApplySnapshotChunk, q, r)
}
