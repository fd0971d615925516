#pragma once

class Options;
class TFormPrincipal;

// The fast response item of the Options menu (stored as `fastResponse`, off by default):
// on, a press acts as soon as its sound arrives, one fragment of about 20 ms, instead of
// when the block of about 93 ms holding it is full. The same presses act either way.
// `options` must outlive `form`.
void AddFastResponseItem(TFormPrincipal& form, Options& options);
