#pragma once
// Small steps of Tesseract's LSTM network, defined by the program before the
// library's own (the program's definitions stand first; the library calls
// them through the PLT).
// - The index over (batch, height, width) the layers walk their inputs and
//   outputs with (StrideMap::Index): the library makes each of its steps a
//   call of another (the validity test calls the bound of each of the three
//   dimensions, the offset the position's sum and the validity test, the step
//   forward the last-position test of each dimension, which asks its bound).
//   The convolution and the pooling move one pixel at a time through them:
//   they were a sixth of a read. Here each step is one body.
// - The writing of a time step's part (a layer's outputs, rounded to 8 bits),
//   the copy of one from another and the pooling's maximum: a loop a value at
//   a time, a call of memcpy for a byte. Here sixteen values at a time, and
//   short copies without the call.
// - The tanh of the first layer's outputs, a table's value interpolated: a
//   value at a time there, eight here where the processor has AVX2.
// - The convolution's gathering of the pixels round each pixel: the library
//   walks them with a copy of the index per neighbour, each moved and tested
//   through calls, and copies each value through a call; here the neighbours'
//   places are worked out from the picture's own bounds, the same values
//   copied and the same random fill drawn, in the same order, where a
//   neighbour lies outside the picture; the pooling after it the same way.
// - The product of a weight matrix with a time step's 8-bit values (the
//   LSTM's gates, the fully connected layers): the library's SIMD code loads
//   its inputs a register at a time and rotates it for every four of them,
//   through a chain of calls; here, from the same shaped weights, each four
//   broadcast from memory, in the same integer steps.
// - A 1-D LSTM layer's time steps in 8 bits: the library works out its gates'
//   functions (tanh and the logistic, a table's values interpolated) and
//   the state's products a value at a time; here eight at a time where the
//   processor has AVX2, the matrix products still the library's own.
// The results are the library's to the bit. Only for the Tesseract versions
// of this layout; with any other each call goes to the library's own.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tesseract {

enum FlexDimensions { FD_BATCH, FD_HEIGHT, FD_WIDTH, FD_DIMSIZE };

// The layout of Tesseract's own (its private members in their order).
struct StrideMap {
    struct Index {
        bool IsValid() const;
        bool IsLast(FlexDimensions dimension) const;
        int MaxIndexOfDim(FlexDimensions dim) const;
        bool AddOffset(int offset, FlexDimensions dimension);
        void SetTFromIndices();
        bool Increment();
        bool Decrement();
        void InitToLastOfBatch(int batch);

        const StrideMap* stride_map_;
        int t_;
        int indices_[FD_DIMSIZE];
    };

    int shape_[FD_DIMSIZE];
    int t_increments_[FD_DIMSIZE];
    std::vector<int> heights_;
    std::vector<int> widths_;
};

// The layout of Tesseract's 2-D arrays (a virtual table first).
template <typename T>
struct Array2DLayout {
    const void* vtable_;
    T* array_;
    T empty_;
    int dim1_, dim2_;
    int size_allocated_;
    T* row(int t) const { return array_ + static_cast<ptrdiff_t>(t * dim2_); }
};

class TRand;
class TransposedArray;
class NetworkScratch;

struct NetworkIO {
    // The library's own (never defined by the program).
    void ResizeToMap(bool int_mode, const StrideMap& stride_map, int num_features);
    void ResizeScaled(const NetworkIO& src, int x_scale, int y_scale, int num_features);
    void ResizeXTo1(const NetworkIO& src, int num_features);
    void WriteTimeStep(int t, const float* input);
    void Randomize(int t, int offset, int num_features, TRand* randomizer);

    void WriteTimeStepPart(int t, int offset, int num_features, const float* input);
    void CopyTimeStepGeneral(int dest_t, int dest_offset, int num_features, const NetworkIO& src, int src_t,
                             int src_offset);
    void MaxpoolTimeStep(int t, const NetworkIO& src, int src_t, int* max_line);

    Array2DLayout<float> f_;
    Array2DLayout<int8_t> i_;
    bool int_mode_;
    StrideMap stride_map_;
};

// The members of Tesseract's Network (the base of its layers), in their order.
struct NetworkMembers {
    const void* vtable_;
    int type_;  // NetworkType
    int training_;
    bool needs_to_backprop_;
    int network_flags_;
    int ni_, no_;
    int num_weights_;
    alignas(8) unsigned char name_[32];  // a std::string
    void* forward_win_;
    void* backward_win_;
    TRand* randomizer_;
};

struct FullyConnected {
    void ForwardTimeStep(int t, float* output_line);

    NetworkMembers network_;
};

struct Convolve {
    void Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose, NetworkScratch* scratch,
                 NetworkIO* output);

    NetworkMembers network_;
    int half_x_, half_y_;
};

struct Maxpool {
    void Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose, NetworkScratch* scratch,
                 NetworkIO* output);

    NetworkMembers network_;
    StrideMap back_map_;  // the input's map, for the way back in training
    int x_scale_, y_scale_;
    Array2DLayout<int> maxes_;  // for each output value, the input time step it came from
};

// Tesseract's weight matrix (its members in their order), whose product with
// a time step's 8-bit values the program works out from the library's shaped
// weights (below).
struct WeightMatrix {
    void MatrixDotVector(const int8_t* u, float* v) const;

    Array2DLayout<float> wf_;
    Array2DLayout<int8_t> wi_;  // a row of each output's weights, its bias last
    Array2DLayout<float> wf_t_;
    bool int_mode_;
    bool use_adam_;
    std::vector<float> scales_;  // each output's scale, rounded up to the SIMD code's outputs
    Array2DLayout<float> dw_, updates_, dw_sq_sum_;
    std::vector<int8_t> shaped_w_;  // wi_ as the SIMD code reads it
};

struct LSTM {
    void Forward(bool debug, const NetworkIO& input, const TransposedArray* input_transpose, NetworkScratch* scratch,
                 NetworkIO* output);
    void ResizeForward(const NetworkIO& input);  // the library's own

    enum Gate { CI, GI, GF1, GO, GFS, kGates };
    NetworkMembers network_;
    int na_, ns_, nf_;
    bool is_2d_;
    WeightMatrix gate_weights_[kGates];
    void* softmax_;
    NetworkIO source_;  // the input beside the last output, for the matrix products
    NetworkIO state_;
    Array2DLayout<int8_t> which_fg_;
    NetworkIO node_values_[kGates];
    StrideMap input_map_;
    int input_width_;
};

}  // namespace tesseract

namespace quorin {

// Whether the program's steps serve Tesseract's calls (the loaded library is
// a version of this layout), rather than the library's own.
bool network_steps_inline();

// Whether the program walks Tesseract's 1-D LSTM layers itself (the default
// where the layout is known) or hands them to the library's own walk.
void set_network_lstm_steps(bool program_walks);

// The table functions of the LSTM gates over n values in place (the
// logistic, or tanh), as the program works them out for Tesseract.
void network_table_function(bool logistic, float* values, int n);

}  // namespace quorin
