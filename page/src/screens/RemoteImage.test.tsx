import { remoteImageSrc } from '../core/net/images';
import { act, mountReact } from './renderForTest';
import { RemoteImage } from './RemoteImage';

describe('remote images', () => {
  it.each([
    ['https://logos.example.com/a.png', 'https://logos.example.com/a.png'],
    ['  http://logos.example.com/b.png ', 'http://logos.example.com/b.png'],
    ['http://192.168.1.1/router.png', ''],
    ['http://127.0.0.1:8080/x.png', ''],
    ['http://localhost/x.png', ''],
    ['javascript:alert(1)', ''],
    ['data:image/png;base64,AAAA', ''],
    ['rtmp://logos.example.com/a.png', ''],
    ['', ''],
  ])('%j loads as %j', (url, expected) => {
    expect(remoteImageSrc(url)).toBe(expected);
  });

  afterEach(() => {
    document.body.innerHTML = '';
  });

  it('draws a usable address and shows the fallback for an address it refuses', () => {
    const view = mountReact(
      <>
        <RemoteImage src="https://logos.example.com/a.png" className="logo" fallback={<i className="fb" />} />
        <RemoteImage src="http://10.0.0.1/a.png" fallback={<i className="fb" />} />
      </>,
    );
    const imgs = view.container.querySelectorAll('img');
    expect(imgs).toHaveLength(1);
    expect(imgs[0].getAttribute('src')).toBe('https://logos.example.com/a.png');
    expect(imgs[0].className).toBe('logo');
    expect(view.container.querySelectorAll('.fb')).toHaveLength(1);
    view.unmount();
  });

  it('after a failed load shows the error fallback, and tries again for a new address', () => {
    const el = (src: string) => <RemoteImage src={src} fallback={<i className="fb" />} errorFallback={null} />;
    const view = mountReact(el('https://logos.example.com/broken.png'));
    act(() => void view.container.querySelector('img')!.dispatchEvent(new Event('error')));
    expect(view.container.querySelector('img')).toBeNull();
    expect(view.container.querySelector('.fb')).toBeNull();
    view.rerender(el('https://logos.example.com/other.png'));
    expect(view.container.querySelector('img')?.getAttribute('src')).toBe('https://logos.example.com/other.png');
    view.unmount();
  });
});
