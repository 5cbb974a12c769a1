// Channel scopes: where a snapshot's picture starts, and drawing it.

// The trigger: a rising crossing of the level halfway between the window's lowest and highest sample,
// so waveforms that never go below zero (half and full rectified sines, pulses) hold still as well as
// sines do. Of the crossings in the first span samples, the steepest wins: in a periodic wave every
// period has the same crossings, so the choice lands on the same phase each time. Returns a fractional
// sample index (the crossing, interpolated), or 0 for a wave too quiet to trigger on.
export function triggerAt(tap, span) {
  const end = Math.min(tap.length - span, span);
  if (end < 2) return 0;
  let low = Infinity;
  let high = -Infinity;
  for (let i = 0; i < end + span; ++i) {
    if (tap[i] < low) low = tap[i];
    if (tap[i] > high) high = tap[i];
  }
  if (high - low < 64) return 0;
  const mid = (low + high) / 2;
  let best = 0;
  let steepest = 0;
  for (let i = 1; i < end; ++i) {
    const a = tap[i - 1];
    const b = tap[i];
    if (a < mid && b >= mid && b - a > steepest * 1.001) {
      steepest = b - a;
      best = i - 1 + (mid - a) / (b - a);
    }
  }
  return best;
}

// The value at fractional index at, linearly between its samples.
function sampleAt(tap, at) {
  const i = Math.floor(at);
  const f = at - i;
  return f ? tap[i] + (tap[i + 1] - tap[i]) * f : tap[i];
}

// Draws a snapshot (null: only the centre line) in the canvas's size; quiet voices are drawn larger.
export function drawScope(canvas, tap, colours) {
  const width = Math.round(canvas.clientWidth * devicePixelRatio);
  const height = Math.round(canvas.clientHeight * devicePixelRatio);
  if (!width || !height) return;
  if (canvas.width !== width || canvas.height !== height) Object.assign(canvas, { width, height });
  const g = canvas.getContext('2d');
  g.clearRect(0, 0, width, height);
  g.strokeStyle = colours.line;
  g.lineWidth = 1;
  g.beginPath();
  g.moveTo(0, height / 2);
  g.lineTo(width, height / 2);
  g.stroke();
  if (!tap) return;
  const span = Math.min(tap.length >> 1, 512);
  const from = triggerAt(tap, span);
  let peak = 2048;
  for (let i = Math.floor(from); i < from + span; ++i) peak = Math.max(peak, Math.abs(tap[i]));
  g.strokeStyle = colours.wave;
  g.lineWidth = devicePixelRatio;
  g.beginPath();
  for (let x = 0; x < width; ++x) {
    const y = height / 2 - (sampleAt(tap, from + (x * span) / width) / peak) * height * 0.45;
    x ? g.lineTo(x, y) : g.moveTo(x, y);
  }
  g.stroke();
}
