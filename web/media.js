// The system's media controls (lock screen, hardware keys): what plays, a picture made for it, and
// the transport's actions.

// A square picture for a song: its title's initials over a colour its title picks.
export function songArt(title, size = 256) {
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = size;
  const g = canvas.getContext('2d');
  let hash = 0;
  for (const ch of title) hash = (hash * 31 + ch.codePointAt(0)) >>> 0;
  const hue = hash % 360;
  const fill = g.createLinearGradient(0, 0, size, size);
  fill.addColorStop(0, `hsl(${hue} 55% 32%)`);
  fill.addColorStop(1, `hsl(${(hue + 60) % 360} 60% 18%)`);
  g.fillStyle = fill;
  g.fillRect(0, 0, size, size);
  // A few cycles of a sine, as a scope shows one.
  g.strokeStyle = `hsl(${hue} 70% 70%)`;
  g.lineWidth = size / 64;
  g.beginPath();
  for (let x = 0; x <= size; x += 2) {
    const y = size * 0.72 + Math.sin((x / size) * Math.PI * 6) * size * 0.08;
    x ? g.lineTo(x, y) : g.moveTo(x, y);
  }
  g.stroke();
  const initials = title.split(/\s+/).filter(Boolean).slice(0, 2).map((w) => [...w][0]).join('').toUpperCase() || '♪';
  g.fillStyle = '#ffffff';
  g.font = `bold ${size * 0.3}px system-ui, sans-serif`;
  g.textAlign = 'center';
  g.textBaseline = 'middle';
  g.fillText(initials, size / 2, size * 0.4);
  return canvas.toDataURL('image/png');
}

// Shows the song in the system's controls and routes their keys to actions
// ({ play, pause, previous, next }).
export function showInMediaSession({ title, artist, album }, playing, actions) {
  const session = navigator.mediaSession;
  if (!session) return;
  session.metadata = new MediaMetadata({ title, artist, album, artwork: [{ src: songArt(title), sizes: '256x256', type: 'image/png' }] });
  session.playbackState = playing ? 'playing' : 'paused';
  for (const [action, run] of [['play', actions.play], ['pause', actions.pause], ['previoustrack', actions.previous], ['nexttrack', actions.next]]) {
    try {
      session.setActionHandler(action, run);
    } catch {
      // An action this browser does not know.
    }
  }
}

export function showPlaybackState(playing) {
  if (navigator.mediaSession) navigator.mediaSession.playbackState = playing ? 'playing' : 'paused';
}
